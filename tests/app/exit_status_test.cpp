#include <gtest/gtest.h>

#include "app/state.h"
#include "support/fake_platform.h"

namespace kolamo {
namespace {

TEST(SetExitStatus, ExitStatusFromTheCodeOrTheCounters) {
  struct Case {
    bool returnCount, returnFailed;
    int32_t code, expected;
  };
  const Case cases[] = {
      {false, false, 99, 99},
      {true, false, 99, 7},
      {false, true, 99, 3},
      {true, true, 99, 7},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    Kolamo k(p);
    k.settings.returnCount = c.returnCount;
    k.settings.returnFailed = c.returnFailed;
    k.stats.picturesRead = 10;
    k.stats.failed = 3;
    setExitStatus(k, c.code);
    EXPECT_EQ(k.exitStatus, c.expected);
  }
}

TEST(SetExitStatus, StopOnErrorWaitsForAKeyOnATerminal) {
  FakePlatform p;
  Kolamo k(p);
  k.settings.stopOnError = true;
  p.keyPressAfterPolls = 3;
  setExitStatus(k, 99);
  EXPECT_EQ(p.out, "\nError code 99 - Press Enter to continue.\n");
  EXPECT_EQ(p.sleeps, (std::vector<int32_t>{100, 100, 100}));
  EXPECT_EQ(k.exitStatus, 99);
  // Every poll happens in the key-wait mode, which is left afterwards.
  EXPECT_EQ(p.keyPolls, 4);
  EXPECT_EQ(p.keyPollsOutsideKeyWait, 0);
  EXPECT_FALSE(p.inKeyWait);
}

TEST(SetExitStatus, NoPauseForZeroOrNegativeCodesOrWithoutATerminal) {
  for (int32_t code : {0, -1}) {
    FakePlatform p;
    Kolamo k(p);
    k.settings.stopOnError = true;
    setExitStatus(k, code);
    EXPECT_EQ(p.out, "");
  }
  FakePlatform p;
  p.terminal = false;
  p.keyPressAfterPolls = 1000000;
  Kolamo k(p);
  k.settings.stopOnError = true;
  setExitStatus(k, 10);
  EXPECT_TRUE(p.sleeps.empty());
  EXPECT_EQ(k.exitStatus, 10);
}

TEST(SetExitStatus, TheFirstWayOutWins) {
  FakePlatform p;
  Kolamo k(p);
  k.abortNow(-1);
  setExitStatus(k, 99);
  k.abortNow(5);
  EXPECT_EQ(k.exitStatus, -1);
}

// A step that ends the run at once (the monitor enumeration failing, the terminate event) ends
// it with its code: no pause under stoponerr, no count under returncount or returnfailed.
TEST(EndRun, AnEndAtOnceHasNoPauseAndNoCounts) {
  FakePlatform p;
  p.keyPressAfterPolls = 3;
  Kolamo k(p);
  k.settings.stopOnError = true;
  k.settings.returnCount = true;
  k.settings.returnFailed = true;
  k.stats.picturesRead = 10;
  k.stats.failed = 3;
  EXPECT_TRUE(endRun(k, RunStatus::abortNow(ExitCode::aborted)));
  EXPECT_EQ(k.exitStatus, -1);
  EXPECT_EQ(p.out, "");
  EXPECT_TRUE(p.sleeps.empty());
}

TEST(EndRun, MemoryThatCannotBeHadIsReportedWithItsSize) {
  FakePlatform p;
  Kolamo k(p);
  EXPECT_TRUE(endRun(k, RunStatus::outOfMemory("scaled picture", 36000000000)));
  EXPECT_EQ(p.out,
            "Out of memory: scaled picture of 36000000000 bytes could not be allocated - fatal "
            "error.\n");
  EXPECT_EQ(k.exitStatus, exitNumber(ExitCode::outOfMemory));
}

// A failure that ends the process prints its line, then keeps its code beside one set before
// (a full mosaic's 99) as its rule says, and ends with the pause of stoponerr.
TEST(ReportAndEnd, TheRuleDecidesTheCodeKeptAndTheStatus) {
  struct Case {
    FailureCode rule;
    int32_t earlier;
    int32_t kept, status;
  };
  const Case cases[] = {
      {FailureCode::keepsEarlier, 0, 50, 50}, {FailureCode::keepsEarlier, 99, 99, 99},
      {FailureCode::replaces, 0, 50, 50},     {FailureCode::replaces, 99, 50, 50},
      {FailureCode::isTheStatus, 0, 50, 50},  {FailureCode::isTheStatus, 99, 99, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.rule) << " over " << c.earlier);
    FakePlatform p;
    p.keyPressAfterPolls = 0;
    Kolamo k(p);
    k.settings.stopOnError = true;
    k.errorCode = c.earlier;
    reportAndEnd(k, ExitCode::eventFailure, c.rule, u"## Error - %s failed.\n", {u"the wait"});
    EXPECT_EQ(k.errorCode, c.kept);
    EXPECT_EQ(k.exitStatus, c.status);
    EXPECT_EQ(p.out, "## Error - the wait failed.\n\nError code " + std::to_string(c.status) +
                         " - Press Enter to continue.\n");
  }
}

// With returncount the counters decide the status whatever the rule.
TEST(ReportAndEnd, ReturnCountStillReplacesTheStatus) {
  FakePlatform p;
  Kolamo k(p);
  k.settings.returnCount = true;
  k.stats.picturesRead = 4;
  k.stats.failed = 1;
  reportAndEnd(k, ExitCode::outputNotWritten, FailureCode::isTheStatus, u"gone\n");
  EXPECT_EQ(k.exitStatus, 3);
  EXPECT_EQ(k.errorCode, 30);
  EXPECT_EQ(p.out, "gone\n");
}

}  // namespace
}  // namespace kolamo
