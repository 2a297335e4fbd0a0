// Decodes each picture file given on the command line with decodePicture and, on the same file in
// the same run, with the tool a user would otherwise run (djpeg for JPEG, pngtopnm for PNG, their
// output thrown away). Prints megapixels per second side by side, best of several rounds:
// "fresh" decodes into a new picture each time (its buffer is first-touched memory, as in the
// placement loop), "reused" into the same picture (the buffer is kept), which is the decoding
// work alone and what the tools, writing small row buffers to /dev/null, are measured at.
// Usage: decode_bench FILE...   (scripts/bench-decode.sh makes the files and runs it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "decode/decode_picture.h"
#include "platform/posix/posix_platform.h"

namespace {

constexpr int kRounds = 7;

template <typename F>
double bestSeconds(F&& f) {
  double best = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

std::string toolCommand(const std::string& file) {
  const bool png = file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0;
  return (png ? "pngtopnm '" + file + "' >/dev/null" : "djpeg -outfile /dev/null '" + file + "'");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kolamo;
  PosixPlatform platform;
  Console console(platform);
  DecoderState state;
  DecodeContext ctx{platform, console, state, false};
  std::printf("%-32s %6s %12s %12s %12s  %s\n", "file", "MP", "fresh MP/s", "reused MP/s",
              "tool MP/s", "tool");
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string file = argv[i];
    const Text path = textFromUtf8(file);
    bool ok = true;
    DecodedPicture kept;
    const double fresh = bestSeconds([&] {
      DecodedPicture picture;
      ok = decodePicture(ctx, path, picture) == DecodeOutcome::read && picture.hasPixels() && ok;
      kept = std::move(picture);
    });
    const double reused = bestSeconds([&] {
      ok = decodePicture(ctx, path, kept) == DecodeOutcome::read && kept.hasPixels() && ok;
    });
    if (!ok) {
      std::fprintf(stderr, "%s: not decoded\n", file.c_str());
      status = 1;
      continue;
    }
    const std::string command = toolCommand(file);
    const double tool = bestSeconds([&] {
      if (std::system(command.c_str()) != 0) ok = false;
    });
    const double mp = double(kept.width) * kept.height / 1e6;
    const std::string name = file.substr(file.find_last_of('/') + 1);
    std::printf("%-32s %6.1f %12.1f %12.1f %12.1f  %s%s\n", name.c_str(), mp, mp / fresh,
                mp / reused, mp / tool, command.substr(0, command.find(' ')).c_str(),
                ok ? "" : " (failed)");
  }
  return status;
}
