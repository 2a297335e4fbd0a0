// The files a desktop is handed: absolute names, pictures cut per monitor, and a second name for
// desktops that keep a picture they already show when given the same path again.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/x11_wallpaper.h"

namespace kolamo {

// `path` joined to the working folder unless it is absolute already; empty when the working
// folder cannot be had. No link is resolved: the desktop gets the name the user meant.
std::string absoluteOsPath(const std::string& path);

// The part of `composite` that monitor `m` shows: pixel (x, y) of the monitor is composite pixel
// (x + m.left - offsetX, y + m.top - offsetY), wrapped into the composite as the monitor layout
// wraps it. Empty for a monitor of no area or a composite without pixels.
RgbPicture cutMonitor(const RgbPicture& composite, const MonitorRect& m, int32_t offsetX,
                      int32_t offsetY);

// `picture` centred on a black picture of `width` by `height` pixels, cut where it is larger
// (its left and top edges at half the difference, rounded down).
RgbPicture centredOn(const RgbPicture& picture, int32_t width, int32_t height);

// Writes `picture` as a 24-bit BMP at `path`, through a temporary name beside it.
bool writeRgbBmp(const std::string& path, const RgbPicture& picture);

// Hidden names beside the output ("dir/.NAME.a.EXT" with the output's own ending, and the
// parts "dir/.NAME.a-1.bmp") in two generations
// that take turns, so that every run hands over a path the desktop has not shown yet, and at rest
// only the generation shown is left.
class FreshNames {
 public:
  explicit FreshNames(const std::string& absoluteOutput);
  // The whole picture (part < 0) or one monitor's part of the generation to be handed over.
  std::string name(int part) const { return nameOf(next_, part); }
  // The same name in the generation shown before.
  std::string previousName(int part) const { return nameOf(1 - next_, part); }
  // Removes the other generation's files: after a hand-over that succeeded, the previous one.
  void removeOther() const { removeGeneration(1 - next_); }
  // Removes this generation's files: after a hand-over that failed.
  void removeThis() const { removeGeneration(next_); }

 private:
  std::string nameOf(int generation, int part) const;
  void removeGeneration(int generation) const;
  std::string folder_, base_;
  int next_ = 0;
};

// Gives the whole output picture its fresh name: a hard link where the file system allows it,
// else a copy.
bool linkOrCopy(const std::string& from, const std::string& to);

}  // namespace kolamo
