/*
 * Settles the number a run returns and ends the run with it. Failures go through reportAndEnd,
 * which prints the message, records the code and then calls setExitStatus; endRun leads a layout's
 * RunStatus there too, or to k.abortNow. The first status stands, since setExitStatus returns at
 * once when the run is already ending.
 */
#include "app/run_outputs.h"
#include "app/state.h"

namespace kolamo {

void setExitStatus(Kolamo& k, int32_t code) {
  if (k.ending()) return;
  // The pause waits only for someone who can press a key: without a terminal on standard input
  // it would block a script for ever.
  if (code >= 1 && k.settings.stopOnError) {
    k.console.print(u"\nError code %d - Press Enter to continue.", {code});
    k.console.flush();
    if (k.platform.inputIsTerminal()) {
      k.platform.beginKeyWait();
      while (!k.platform.keyPressWaiting()) k.platform.sleepMs(100);
      k.platform.endKeyWait();
    }
    k.console.print(u"\n");
  }
  // The counts displace the code even after a fatal error: with returnCount, 12 pictures read and
  // 2 failed give 10.
  if (k.settings.returnCount) {
    k.exitStatus = k.stats.picturesRead - k.stats.failed;
  } else if (k.settings.returnFailed) {
    k.exitStatus = k.stats.failed;
  } else {
    k.exitStatus = code;
  }
}

void setExitStatus(Kolamo& k, ExitCode code) { setExitStatus(k, exitNumber(code)); }

bool endRun(Kolamo& k, const RunStatus& status) {
  switch (status.end) {
    case RunStatus::End::none:
      break;
    case RunStatus::End::setExitStatus:
      setExitStatus(k, status.code);
      break;
    case RunStatus::End::abortNow:
      k.abortNow(status.code);
      break;
    case RunStatus::End::outOfMemory:
      failAllocation(k, status.what, status.bytes);
      break;
  }
  // True as well for End::none when an earlier step had ended the run.
  return k.ending();
}

void reportAndEnd(Kolamo& k, ExitCode code, FailureCode rule, TextView format,
                  std::initializer_list<FmtArg> args) {
  k.console.print(format, args);
  if (rule == FailureCode::replaces) {
    setWriteFailure(k, code);
  } else {
    k.setErrorCode(code);
  }
  // isTheStatus passes this code on whatever k.errorCode holds; the other rules use k.errorCode,
  // so it must be recorded first.
  setExitStatus(k, rule == FailureCode::isTheStatus ? exitNumber(code) : k.errorCode);
}

void failAllocation(Kolamo& k, const char* what, uint64_t bytes) {
  reportAndEnd(k, ExitCode::outOfMemory, FailureCode::keepsEarlier,
               u"Out of memory: %s of %d bytes could not be allocated - fatal error.\n",
               {what, static_cast<long long>(bytes)});
}

}  // namespace kolamo
