// The whole tool on a fixed folder with fixed options: the printed lines, the map file and the
// output picture compared with saved copies. KOLAMO_UPDATE_GOLDEN=1 rewrites the saved copies
// from the current program instead; review their difference before keeping it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/output_checks.h"

namespace kolamo::testing {
namespace {

const std::string kGolden = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/golden/";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same text whatever the platform's line ends and path separator, and without the desktop
// refresh's report, which only Windows shells give.
std::string portable(std::string text) {
  const size_t refresh = text.find("Active desktop refresh...");
  if (refresh != std::string::npos) text.erase(refresh);
  std::string out;
  for (const char c : text) {
    if (c == '\r') continue;
    out += c == '\\' ? '/' : c;
  }
  return out;
}

std::string crc32Line(const std::string& bytes) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                          static_cast<uInt>(bytes.size()));
  char line[64];
  std::snprintf(line, sizeof line, "crc32 %08lx size %zu\n", static_cast<unsigned long>(crc),
                bytes.size());
  return line;
}

bool updating() {
  const char* v = std::getenv("KOLAMO_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

// Compares `actual` with the saved file `name`, or saves it when updating.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = kGolden + name;
  if (updating()) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path))
      << path << " is missing; run with KOLAMO_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, readFile(path)) << "differs from " << path;
}

TEST(Golden, SpriteSheetOfEveryFormatMatchesTheSavedRun) {
  TempDir dir;
  std::filesystem::copy(kGolden + "pics", dir.file("pics"));
  // Name order and no scaling: nothing here draws from the random generator.
  const ProcessResult r =
      runKolamo({"firstfile", "sequential", "mosaic", "noscale", "nodupes", "checkflip",
                 "map=out.map", "path=pics", "outwidth=66", "outheight=50", "outfile=out.bmp"},
                dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string bmp = dir.read("out.bmp");
  const std::optional<BmpPicture> picture = readBmpPicture(bmp);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 66);
  EXPECT_EQ(picture->height, 50);
  expectGolden("expected-output.txt", portable(r.out));
  expectGolden("expected-map.txt", portable(dir.read("out.map")));
  expectGolden("expected-bmp.txt", crc32Line(bmp));
}

}  // namespace
}  // namespace kolamo::testing
