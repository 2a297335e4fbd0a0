// The output file's temporaries on POSIX: none visible while an unnamed one is written, and a
// named one (file systems without unnamed files) only until commit or abandonment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/posix/posix_output_file.h"
#include "platform/temporary_names.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

namespace fs = std::filesystem;

// directory_iterator yields entries in no fixed order, so the names are sorted to let the tests
// compare whole lists and index into them.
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

// In a sticky folder that anyone may write (/tmp), the kernel follows a link only for the link's
// owner or when the folder's owner owns the link; the rule's setting is the caller's.
TEST(PosixOutputFile, LinksAreFollowedAsTheKernelsProtectedLinksRuleSays) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  struct Case {
    const char* what;
    uid_t linkOwner;
    bool protectedLinks;
    bool followed;
  };
  const uid_t nobody = 65534;
  const Case cases[] = {
      {"another user's link, protected", nobody, true, false},
      {"another user's link, unprotected", nobody, false, true},
      {"own link, protected", 0, true, true},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    dir.write("passwd", "precious");
    const std::string shared = dir.file("shared");
    std::filesystem::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::filesystem::create_symlink(dir.file("passwd"), shared + "/wall.bmp");
    ASSERT_EQ(::lchown((shared + "/wall.bmp").c_str(), c.linkOwner, c.linkOwner), 0);
    auto file = createPosixOutput(shared + "/wall.bmp", {true, c.protectedLinks});
    EXPECT_EQ(file != nullptr, c.followed) << c.what;
    if (file) {
      const uint8_t bytes[] = {'B', 'M'};
      ASSERT_TRUE(file->write(bytes));
      ASSERT_TRUE(file->commit());
    }
    EXPECT_EQ(dir.read("passwd"), c.followed ? "BM" : "precious") << c.what;
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/wall.bmp")) << c.what;
  }
}

// The same rule in a folder that is not sticky, or is the link owner's: the link is followed.
TEST(PosixOutputFile, LinksElsewhereAreFollowedUnderTheRule) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  for (mode_t mode : {mode_t(0777), mode_t(01755)}) {
    testing::TempDir dir;
    dir.write("target", "old");
    const std::string folder = dir.file("links");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    std::filesystem::create_symlink(dir.file("target"), folder + "/out.bmp");
    ASSERT_EQ(::lchown((folder + "/out.bmp").c_str(), 65534, 65534), 0);
    EXPECT_TRUE(createPosixOutput(folder + "/out.bmp", {true, true})) << std::oct << mode;
  }
}

}  // namespace
}  // namespace kolamo
