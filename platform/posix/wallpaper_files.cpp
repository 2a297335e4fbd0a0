/*
 * Prepares the pictures a desktop is handed: pixels are cut or centred in memory, encoded as BMP
 * and put in place by a rename, so a reader finds either the old file or the complete new one.
 * FreshNames checks on construction which of its two generations exists on disk and hands out
 * names of the other. After the hand-over one generation is removed: the old one on success, the
 * new one on failure.
 */
#include "platform/posix/wallpaper_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bmp_file.h"
#include "platform/posix/posix_io.h"

namespace kolamo {
namespace {

std::vector<uint8_t> bmpOf(const RgbPicture& p) {
  return encodeBmp(p.rgb.data(), p.width, p.height, p.width * 3, 24, {});
}

// Writes `bytes` under a temporary name in the same folder and renames it to `path`.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".new";
  // O_TRUNC reuses a temporary file left by an interrupted run, and O_NOFOLLOW makes the open fail
  // when that name is a symbolic link instead of writing to its target.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes.data(), bytes.size());
  const bool closed = ::close(fd) == 0;
  // Write errors may surface only at close, so its result counts too. Renaming last leaves an
  // existing `path` untouched on failure.
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// The remainder keeps the dividend's sign in C++, so negatives are shifted up: -1 with size 1920
// gives 1919. `size` must be above zero, which cutMonitor checks first.
int64_t wrap(int64_t value, int64_t size) {
  value %= size;
  return value < 0 ? value + size : value;
}

}  // namespace

std::string absoluteOsPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer that is too small is worth another try; the doubling ends after an attempt
    // with 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "";
    buffer.resize(buffer.size() * 2);
  }
  std::string folder(buffer.data());
  std::string_view rest = path;
  while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
  if (folder.back() != '/') folder += '/';
  return folder + std::string(rest);
}

RgbPicture cutMonitor(const RgbPicture& composite, const MonitorRect& m, int32_t offsetX,
                      int32_t offsetY) {
  RgbPicture part;
  const int64_t w = int64_t(m.right) - m.left, h = int64_t(m.bottom) - m.top;
  if (w <= 0 || h <= 0 || composite.width <= 0 || composite.height <= 0) return part;
  part.width = int32_t(w);
  part.height = int32_t(h);
  part.rgb.resize(size_t(w) * size_t(h) * 3);
  for (int64_t y = 0; y < h; ++y) {
    const int64_t sy = wrap(y + m.top - offsetY, composite.height);
    for (int64_t x = 0; x < w; ++x) {
      const int64_t sx = wrap(x + m.left - offsetX, composite.width);
      std::memcpy(&part.rgb[size_t(y * w + x) * 3],
                  &composite.rgb[size_t(sy * composite.width + sx) * 3], 3);
    }
  }
  return part;
}

RgbPicture centredOn(const RgbPicture& picture, int32_t width, int32_t height) {
  RgbPicture out;
  if (width <= 0 || height <= 0) return out;
  out.width = width;
  out.height = height;
  out.rgb.assign(size_t(width) * size_t(height) * 3, 0);
  // Halves rounding down, where plain division would round toward zero: -3 gives -2, not -1. A
  // picture 5 wide on a width of 2 thus starts at left = -2, and its columns 2 and 3 are copied.
  auto half = [](int64_t d) { return d >= 0 ? d / 2 : -((1 - d) / 2); };
  const int64_t left = half(int64_t(width) - picture.width);
  const int64_t top = half(int64_t(height) - picture.height);
  const int64_t x0 = std::max<int64_t>(left, 0);
  const int64_t x1 = std::min<int64_t>(left + picture.width, width);
  for (int64_t y = std::max<int64_t>(top, 0); y < std::min<int64_t>(top + picture.height, height);
       ++y) {
    if (x0 >= x1) break;
    const uint8_t* from = picture.rgb.data() + ((y - top) * picture.width + (x0 - left)) * 3;
    std::copy(from, from + (x1 - x0) * 3, out.rgb.data() + (y * width + x0) * 3);
  }
  return out;
}

bool writeRgbBmp(const std::string& path, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  return replaceFile(path, bmpOf(picture));
}

FreshNames::FreshNames(const std::string& absoluteOutput) {
  const size_t slash = absoluteOutput.rfind('/');
  folder_ = absoluteOutput.substr(0, slash + 1);
  base_ = absoluteOutput.substr(slash + 1);
  // The generation on show is the one whose files exist; the next run takes the other.
  struct stat st;
  // Part 0 stands for a hand-over made in parts. If neither name exists, the first generation is
  // next.
  const bool firstShown =
      ::lstat(nameOf(0, -1).c_str(), &st) == 0 || ::lstat(nameOf(0, 0).c_str(), &st) == 0;
  next_ = firstShown ? 1 : 0;
}

std::string FreshNames::nameOf(int generation, int part) const {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of operator+ here.
  std::string name = folder_;
  name += '.';
  name += base_;
  name += generation == 0 ? ".a" : ".b";
  if (part >= 0) {
    name += '-';
    name += std::to_string(part);
  }
  // Parts are always written as BMP; the whole picture keeps the output's own ending.
  const size_t dot = base_.rfind('.');
  // `wall.png` gives `.wall.png.a.png` as a whole and `.wall.png.a-1.bmp` for part 1. A dot at the
  // very start is no ending, so `.wall` gets `.bmp`.
  name += part < 0 && dot != std::string::npos && dot > 0 ? base_.substr(dot) : ".bmp";
  return name;
}

void FreshNames::removeGeneration(int generation) const {
  ::unlink(nameOf(generation, -1).c_str());
  for (int part = 0; part < 9; ++part) ::unlink(nameOf(generation, part).c_str());
}

bool linkOrCopy(const std::string& from, const std::string& to) {
  ::unlink(to.c_str());
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  // fread returns 0 at the end and on an error alike; a partly read picture must not be put in
  // place.
  const bool ok = !std::ferror(in);
  std::fclose(in);
  return ok && replaceFile(to, bytes);
}

}  // namespace kolamo
