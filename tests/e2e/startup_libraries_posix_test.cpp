// Which shared libraries a run loads: the dynamic loader's own account (LD_DEBUG=files, written
// to files of our choosing), so a library that a run does not need and the program links
// directly again shows up here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace kolamo::testing {
namespace {

const std::string kFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/";

// The libraries' names as the loader reports them ("file=NAME [0];  needed by ..." and
// "... dynamically loaded by ..."), from every file it wrote below `dir` as ld.PID.
std::set<std::string> loadedLibraries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("file=");
      if (at == std::string::npos) continue;
      const size_t end = line.find_first_of(" [", at);
      std::string name = line.substr(at + 5, end - at - 5);
      names.insert(std::filesystem::path(name).filename().string());
    }
  }
  return names;
}

bool holdsLibrary(const std::set<std::string>& names, const std::string& stem) {
  for (const std::string& name : names) {
    if (name.rfind(stem + ".so", 0) == 0) return true;
  }
  return false;
}

TEST(StartupLibraries, ARunLoadsTheFormatAndDesktopLibrariesOnlyWhenItUsesThem) {
  struct Case {
    const char* picture;  // below tests/fixtures
    std::vector<std::string> words;
    std::vector<std::string> loaded;
    std::vector<std::string> notLoaded;
  };
  const Case cases[] = {
      {"photos/orient_1.jpg",
       {},
       {"libjpeg"},
       {"libheif", "libavif", "libde265", "libdav1d", "libaom", "libgio-2.0", "libgobject-2.0"}},
      {"moreformats/photo.heic", {"moreformats"}, {"libheif"}, {"libavif", "libgio-2.0"}},
      {"moreformats/photo.avif", {"moreformats"}, {"libavif"}, {"libheif", "libgio-2.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    TempDir dir;
    std::filesystem::create_directories(dir.file("pics"));
    const std::string name = std::filesystem::path(c.picture).filename().string();
    std::filesystem::copy_file(kFixtures + c.picture, dir.file("pics/" + name));
    std::filesystem::create_directories(dir.file("loader"));
    std::vector<std::string> args{kolamoBinary(), "path=" + dir.file("pics"), "outwidth=64",
                                  "outheight=48", "outfile=out.bmp"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ProcessResult r = runProcess(
        args, dir.path(), 60, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + dir.file("loader/ld")});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.bmp")));
    const std::set<std::string> names = loadedLibraries(dir.file("loader"));
    ASSERT_FALSE(names.empty()) << "the loader wrote no account";
    for (const std::string& lib : c.loaded) EXPECT_TRUE(holdsLibrary(names, lib)) << lib;
    for (const std::string& lib : c.notLoaded) EXPECT_FALSE(holdsLibrary(names, lib)) << lib;
  }
}

}  // namespace
}  // namespace kolamo::testing
