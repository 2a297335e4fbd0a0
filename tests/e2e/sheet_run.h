// For the sheet end-to-end tests: a folder with fixture sprites, kolamo and kolamo-sheet run in it
// on relative names (so the map's paths are relative too), and Pillow as the independent reader of
// what the program wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/native_path.h"
#include "support/run_process.h"

namespace kolamo::testing {

const std::string kSpriteFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/sprites/";
const std::string kSheetFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/sheets/";
const std::string kPython = "/usr/bin/python3";

// Pillow runs on the build machine: under Wine the interpreter starts outside the test's folder.
inline bool havePillow() {
  return !kWindowsPaths && std::filesystem::exists(kPython) &&
         runProcess({kPython, "-c", "import PIL.Image"}, ".").exitCode == 0;
}

struct SheetFolder {
  TempDir dir;

  // Copies fixture `name` (from the sprites set, or the sheets set when it is there) to sprites/.
  void add(const std::string& name, const std::string& as = "") {
    std::filesystem::create_directories(dir.file("sprites"));
    const std::string from = std::filesystem::exists(kSheetFixtures + name)
                                 ? kSheetFixtures + name
                                 : kSpriteFixtures + name;
    std::filesystem::copy_file(from, dir.file("sprites/" + (as.empty() ? name : as)),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // kolamo on sprites/ in name order, each picture at its own size.
  ProcessResult sheet(const std::string& outfile, int width, int height,
                      std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"path=sprites",
                                  "outwidth=" + std::to_string(width),
                                  "outheight=" + std::to_string(height),
                                  "noscale",
                                  "nodupes",
                                  "checkflip",
                                  "mosaic",
                                  "sequential",
                                  "firstfile",
                                  "outfile=" + outfile};
    args.insert(args.end(), extra.begin(), extra.end());
    return runKolamo(args, dir.path());
  }
  ProcessResult verify(std::vector<std::string> args) const {
    args.insert(args.begin(), KOLAMO_SHEET_BINARY);
    return runProcess(args, dir.path());
  }
  // Runs a Python script on names relative to the folder.
  ProcessResult python(const std::string& script, std::vector<std::string> args) const {
    args.insert(args.begin(), {kPython, "-c", script});
    return runProcess(args, dir.path());
  }
};

// The lines of `text`, without their line ends (CR LF or LF).
inline std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

}  // namespace kolamo::testing
