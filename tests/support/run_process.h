// Running the real binaries from tests: spawn, capture the output, bounded wait; and temporary
// folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kolamo::testing {

using ProcessResult = ChildResult;

// Runs `args` (args[0] is the program) in `cwd`; kills it after `timeoutSeconds`.
inline ProcessResult runProcess(const std::vector<std::string>& args, const std::string& cwd,
                                int timeoutSeconds = 60,
                                const std::vector<std::string>& extraEnv = {},
                                const ChildOutputSink& onOutput = {}) {
  return runChildProcess(args, cwd, timeoutSeconds, extraEnv, onOutput);
}

// The same with standard error collected apart, in `err`.
inline ProcessResult runProcessErrorApart(const std::vector<std::string>& args,
                                          const std::string& cwd, int timeoutSeconds = 60,
                                          const std::vector<std::string>& extraEnv = {}) {
  return runChildProcess(args, cwd, timeoutSeconds, extraEnv, {}, true);
}

// The built kolamo: defined only in the end-to-end tests (tests/e2e/programs.cpp), the one test
// binary that depends on the programs.
std::string kolamoBinary();

// Runs the built kolamo with `args` in `cwd`.
inline ProcessResult runKolamo(const std::vector<std::string>& args, const std::string& cwd,
                               int timeoutSeconds = 60) {
  std::vector<std::string> all{kolamoBinary()};
  all.insert(all.end(), args.begin(), args.end());
  return runProcess(all, cwd, timeoutSeconds);
}

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      const auto candidate = base / ("kolamo-test-" + std::to_string(random() % 1000000000000ull));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate.generic_string();
        break;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes `bytes` to a file below the folder, creating folders on the way.
  void write(const std::string& relative, const std::string& bytes = "x") const {
    const std::filesystem::path p = file(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

}  // namespace kolamo::testing
