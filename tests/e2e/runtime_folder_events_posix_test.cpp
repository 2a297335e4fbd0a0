// The named events' table lives in the private runtime folder: polls from kolamo-signal started
// in fresh programs (a forked child would share this process's mapping).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "support/private_runtime_folder.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

// Two tables are two sets of events: an event set in one is not seen in the other.
TEST(NamedEvents, EachRuntimeFolderHoldsItsOwnEvents) {
  testing::PrivateRuntimeFolder runtime;
  PosixPlatform platform;
  auto complete = platform.createEvent("KOLAMO_EVENT_COMPLETE", false, true);
  ASSERT_NE(complete, nullptr);
  testing::TempDir elsewhere;
  ::chmod(elsewhere.path().c_str(), 0700);
  const std::string signal =
      std::filesystem::path(KOLAMO_BINARY).parent_path().string() + "/kolamo-signal";
  auto pollIn = [&](const std::string& folder) {
    return testing::runProcess({signal, "wait-complete", "--timeout", "0"}, ".", 30,
                               {"XDG_RUNTIME_DIR=" + folder})
        .exitCode;
  };
  EXPECT_EQ(pollIn(elsewhere.path()), 1);
  EXPECT_EQ(pollIn(runtime.path()), 0);
  size_t index = 99;
  const std::vector<NamedEvent*> events{complete.get()};
  EXPECT_EQ(platform.waitForAny(events, 0, index), WaitResult::timeout)
      << "the other program consumed it";
}

}  // namespace
}  // namespace kolamo
