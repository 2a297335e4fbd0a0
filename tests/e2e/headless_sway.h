// sway on its headless backend, run as an unprivileged user when the tests run as root (sway
// refuses root), with outputs as its configuration sets them, and grim to read them back.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "support/desktop_session.h"

namespace kolamo::testing {

// A binary PPM (P6, maxval 255) as grim writes it.
inline std::optional<BmpPicture> readPpm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  // The stream operators skip whitespace between the header fields, and a failed read, another
  // magic, another maxval or a size of zero or less gives no picture.
  if (!(in >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255 || w <= 0 || h <= 0) {
    return std::nullopt;
  }
  // Exactly one whitespace byte separates the maxval from the pixels. Skipping with >> could also
  // swallow the first pixels, since a colour byte of 10 or 32 reads as whitespace.
  in.get();
  BmpPicture p;
  p.width = w;
  p.height = h;
  for (int i = 0; i < w * h; ++i) {
    const int r = in.get(), g = in.get(), b = in.get();
    // Reading past the end sets the stream's fail state, so a file with too few pixel bytes gives
    // no picture instead of a partly filled one.
    if (!in) return std::nullopt;
    p.pixels.push_back({r, g, b});
  }
  return p;
}

// The constructor reports failure through skipReason(), so a test must see that it is empty before
// it uses the sockets or capture().
class HeadlessSway {
 public:
  static constexpr uid_t kNobody = 65534;

  // `outputs` are sway configuration lines for HEADLESS-1, HEADLESS-2, ...; sway counts as up
  // once get_outputs lists `lastOutput` with `lastWidth` (in layout units).
  HeadlessSway(const std::string& outputs, int count, const std::string& lastOutput,
               int lastWidth) {
    for (const char* program : {"sway", "swaybg", "grim", "swaymsg"}) {
      // A program counts as not installed when programOnPath hands its bare name back unchanged.
      if (programOnPath(program) == program) {
        skipReason_ = std::string(program) + " is not installed";
        return;
      }
    }
    asNobody_ = ::geteuid() == 0;
    if (asNobody_ && programOnPath("setpriv") == "setpriv") {
      skipReason_ = "setpriv is not installed, and sway does not run as root";
      return;
    }
    std::filesystem::create_directories(dir_.file("runtime"));
    std::filesystem::create_directories(dir_.file("shots"));
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(dir_.file("runtime").c_str(), 0700);
    ::chmod(dir_.file("shots").c_str(), 0777);
    // The runtime folder has mode 0700, so the unprivileged user could not enter it without owning
    // it. The shots folder is writable for everyone instead, because grim runs as that user too.
    if (asNobody_ && ::chown(dir_.file("runtime").c_str(), kNobody, kNobody) != 0) {
      skipReason_ = "the runtime folder cannot be given to the unprivileged user";
      return;
    }
    std::ofstream(dir_.file("config")) << "xwayland disable\n" << outputs;
    env_ = {"XDG_RUNTIME_DIR=" + dir_.file("runtime"),
            "WLR_BACKENDS=headless",
            "WLR_RENDERER=pixman",
            "WLR_LIBINPUT_NO_DEVICES=1",
            "WLR_HEADLESS_OUTPUTS=" + std::to_string(count),
            "HOME=" + dir_.path()};
    sway_.emplace(asUser({programOnPath("sway"), "-c", dir_.file("config")}), dir_.file("log"),
                  env_);
    // The quotes keep HEADLESS-1 from matching HEADLESS-10. The width is in layout units: a mode
    // 400 pixels wide at scale 2 is listed as 200.
    const std::string name = "\"" + lastOutput + "\"";
    const std::string width = "\"width\": " + std::to_string(lastWidth);
    const bool up = eventually([&] {
      socket_ = findSocket();
      // With no socket yet, the wait goes on while sway runs and ends at once when it has exited;
      // the empty socket_ then marks the failure below.
      if (socket_.empty()) return !sway_->running();
      const ProcessResult r =
          runProcess({programOnPath("swaymsg"), "-s", socket_, "-t", "get_outputs", "-r"}, ".");
      return r.out.find(name) != std::string::npos && r.out.find(width) != std::string::npos;
    });
    if (!up || socket_.empty()) {
      skipReason_ = "sway did not start headless here: " + dir_.read("log");
    }
  }

  const std::string& skipReason() const { return skipReason_; }
  const std::string& socket() const { return socket_; }
  // The compositor's Wayland socket as an absolute path (WAYLAND_DISPLAY takes one).
  std::string waylandSocket() const { return dir_.file("runtime/" + waylandDisplay()); }
  void stop() { sway_.reset(); }

  // What output `name` shows, captured by grim.
  std::optional<BmpPicture> capture(const std::string& name) {
    const std::string file = dir_.file("shots/" + name + ".ppm");
    std::error_code ec;
    // An earlier capture of the same output must not be taken for the new one; the error code
    // covers a file that does not exist yet.
    std::filesystem::remove(file, ec);
    // A copy, so that repeated captures do not pile up WAYLAND_DISPLAY entries in env_.
    std::vector<std::string> env = env_;
    env.push_back("WAYLAND_DISPLAY=" + waylandDisplay());
    const ProcessResult r =
        runProcess(asUser({programOnPath("grim"), "-t", "ppm", "-o", name, file}), ".", 60, env);
    if (r.exitCode != 0) return std::nullopt;
    return readPpm(dir_.read("shots/" + name + ".ppm"));
  }

 private:
  std::vector<std::string> asUser(std::vector<std::string> args) const {
    if (!asNobody_) return args;
    // --clear-groups drops root's supplementary groups, which a change of user and group ids alone
    // would keep.
    std::vector<std::string> all{programOnPath("setpriv"), "--reuid", "65534", "--regid", "65534",
                                 "--clear-groups"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  std::string findSocket() const {
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop rather than an
    // exception, and so an empty result.
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("runtime"), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("sway-ipc.", 0) == 0) return e.path().string();
    }
    return "";
  }
  std::string waylandDisplay() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("runtime"), ec)) {
      const std::string name = e.path().filename().string();
      // The dot test passes over the lock file beside the socket, such as wayland-1.lock.
      if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) return name;
    }
    return "wayland-1";
  }

  TempDir dir_;
  bool asNobody_ = false;
  std::vector<std::string> env_;
  std::string socket_, skipReason_;
  // Declared last and so destroyed first: sway_ goes before dir_, which holds its sockets,
  // configuration and log.
  std::optional<BackgroundProcess> sway_;
};

// The part of `picture` at `r`.
inline BmpPicture partOf(const BmpPicture& picture, const Rect& r) {
  BmpPicture part;
  part.width = r.w;
  part.height = r.h;
  for (int32_t y = 0; y < r.h; ++y) {
    // Row by row, as centredOnBlack indexes pixels: for a part at 320,0 the first pixel comes from
    // 320,0 and the next from 321,0.
    for (int32_t x = 0; x < r.w; ++x) part.pixels.push_back(picture.at(r.x + x, r.y + y));
  }
  return part;
}

// `picture` centred on black at w x h (its corner at half the difference, rounded down).
inline BmpPicture centredOnBlack(const BmpPicture& picture, int32_t w, int32_t h) {
  BmpPicture out;
  out.width = w;
  out.height = h;
  out.pixels.assign(size_t(w) * size_t(h), Rgb{0, 0, 0});
  // A 320 x 240 picture on 400 x 320 gets left 40 and top 40. A larger picture gives negative
  // offsets, and the check in the loop then crops what falls outside.
  const int32_t left = (w - picture.width) / 2, top = (h - picture.height) / 2;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      if (left + x >= 0 && left + x < w && top + y >= 0 && top + y < h) {
        out.pixels[size_t(top + y) * size_t(w) + size_t(left + x)] = picture.at(x, y);
      }
    }
  }
  return out;
}

}  // namespace kolamo::testing
