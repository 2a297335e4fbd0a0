// The output file's temporaries on POSIX: none visible while an unnamed one is written, and a
// named one (file systems without unnamed files) only until commit or abandonment.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/posix/posix_output_file.h"
#include "platform/temporary_names.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PosixOutputFile, TemporariesShowOnlyWhileNamedAndNeverAfterwards) {
  const std::string prefix = kTemporaryPrefix + osBytesFromText(thisTemporaryHost()) + "-" +
                             std::to_string(::getpid()) + "-";
  for (bool unnamed : {true, false}) {
    for (bool commit : {true, false}) {
      testing::TempDir dir;
      dir.write("out.bmp", "previous");
      auto file = createPosixOutput(dir.file("out.bmp"), {unnamed, std::nullopt});
      ASSERT_TRUE(file);
      const uint8_t bytes[] = {'n', 'e', 'w'};
      ASSERT_TRUE(file->write(bytes));
      const std::vector<std::string> during = namesIn(dir.path());
      if (unnamed) {
        EXPECT_EQ(during, std::vector<std::string>{"out.bmp"});
      } else {
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during[0].rfind(prefix, 0), 0u) << during[0];
      }
      if (commit) {
        EXPECT_TRUE(file->commit());
      }
      file.reset();
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.bmp"})
          << "unnamed " << unnamed << ", commit " << commit;
      EXPECT_EQ(dir.read("out.bmp"), commit ? "new" : "previous");
    }
  }
}

}  // namespace
}  // namespace kolamo
