#include "app/state.h"

namespace kolamo {

void errorExit(Kolamo& k, int32_t code) {
  if (k.ending()) return;
  // The pause waits only for someone who can press a key: without a terminal on standard input
  // it would block a script for ever.
  if (code >= 1 && k.settings.stopOnError) {
    k.console.print(u"\nError code %d - Press Enter to continue.", {code});
    // Puts the prompt on screen before the wait begins.
    k.console.flush();
    if (k.platform.inputIsTerminal()) {
      k.platform.beginKeyWait();
      while (!k.platform.keyPressWaiting()) k.platform.sleepMs(100);
      k.platform.endKeyWait();
    }
    k.console.print(u"\n");
  }
  // returncount wins over returnfailed, and either replaces even a failure code: 12 read and 3
  // failed give 9.
  if (k.settings.returnCount) {
    k.exitStatus = k.stats.picturesRead - k.stats.failed;
  } else if (k.settings.returnFailed) {
    k.exitStatus = k.stats.failed;
  } else {
    k.exitStatus = code;
  }
}

void failAllocation(Kolamo& k, const char* what, uint64_t bytes) {
  k.console.print(u"Out of memory: %s of %d bytes could not be allocated - fatal error.\n",
                  {what, static_cast<long long>(bytes)});
  k.setErrorCode(kExitOutOfMemory);
  errorExit(k, k.errorCode);
}

}  // namespace kolamo
