// Scans a generated tree of 100,000 files in 1,000 folders and reports the time side by side with
// `find` on the same tree, in the same run. Usage: scan_bench [folder-to-create-the-tree-in]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/state.h"
#include "catalogue/folder_scan.h"
#include "platform/posix/posix_platform.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

void makeTree(const std::filesystem::path& root) {
  for (int f = 0; f < kFolders; ++f) {
    // Integer division puts 50 albums in each group: f = 49 goes to group0, f = 50 to group1 and f
    // = 999 to group19.
    const auto folder = root / ("group" + std::to_string(f / 50)) / ("album" + std::to_string(f));
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      // Of each ten files the one with i % 10 == 9 is a .txt, the other odd ones are .jpg and the
      // even ones .png. So 90 files per folder pass the scan's name test and 10 are counted as
      // skipped.
      const char* ending = (i % 10 == 9) ? ".txt" : (i % 2 ? ".jpg" : ".png");
      // The unnamed stream creates an empty file and closes it at once; the scan goes by names, so
      // no content is needed.
      std::ofstream(folder / ("picture" + std::to_string(i) + ending));
    }
  }
}

template <typename F>
double bestSeconds(F&& f, int rounds = 5) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path base =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
  const std::filesystem::path root = base / "kolamo-scan-bench";
  // Leftovers of an interrupted run would change the number of files found.
  std::filesystem::remove_all(root);
  makeTree(root);

  int32_t found = 0;
  const double ours = bestSeconds([&] {
    // A new program state per round starts with an empty picture list; a shared one would gather
    // the same files again in each round. Its construction is part of the measured time.
    kolamo::PosixPlatform platform;
    kolamo::Kolamo k(platform);
    kolamo::scanPictureFolder(catalogueContext(k), kolamo::textFromOsBytes(root.string()));
    found = k.pictures.count();
  });
  const std::string command = "find '" + root.string() + "' -type f > /dev/null";
  const double find = bestSeconds([&] {
    if (std::system(command.c_str()) != 0) std::perror("find");
  });
  std::printf("tree: %d folders, %d files\n", kFolders, kFolders * kFilesPerFolder);
  std::printf("kolamo scan: %8.1f ms (%d pictures accepted)\n", ours * 1000, found);
  std::printf("find -type f: %7.1f ms\n", find * 1000);
  std::printf("ratio: %.2f (goal: at most 2.00)\n", ours / find);
  std::filesystem::remove_all(root);
  return 0;
}
