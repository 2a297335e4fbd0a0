// GIF reading byte by byte, the way a buffered stream would deliver it: a byte past the end reads
// as -1 and every later read does too, which is how a cut-off file is noticed.
//
// Decisions for damaged files:
// - a minimum code size outside 2..11 is refused (no pixels): below 2 the code width would never
//   grow, above 11 the root, clear and end codes leave no room in the 4096-entry table. A file
//   cut before that byte reads -1 there and is refused the same way;
// - a code above the next free one, a first code after a clear that is not a root code, and a
//   string that would not fit the 4096-index buffer end the image: what was drawn is returned;
// - further clear codes right after a clear code are skipped;
// - a screen of width or height 0, or of more than kMaxPicturePixels, delivers no pixels, like a
//   buffer that cannot be allocated; the size is checked where the buffer would be allocated, but
//   the buffer itself is only allocated once an image or the trailer is reached, so a file that
//   ends before either costs no screen-sized memory;
// - decoding stops once the drawing position has passed the end of the buffer for good: no later
//   code could change a pixel;
// - a colour table cut off by the end of the file keeps the -1 reads as 0xFF entries (the file
//   fails, but the table is kept for the next one like any other).
//
// With pinkAlpha, a pixel of the first image drawn with its transparent index becomes the key
// colour (255, 0, 255) instead of staying black: only the pixels the file marks transparent.
// The rest of the screen, which the image does not cover or did not reach before the data
// ended, stays black as without it: the file says nothing of those pixels, and the later frames,
// their disposal and the background colour are not read either way.
#include "decode/gif_decoder.h"

#include <algorithm>
#include <new>

#include "decode/decoded_picture.h"
#include "platform/buffer.h"

namespace kolamo {
namespace {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> file) : file_(file) {}

  // The next byte, or -1 at and after the end of the file.
  int get() {
    if (atEnd_ || pos_ >= file_.size()) {
      atEnd_ = true;
      return -1;
    }
    return file_[pos_++];
  }
  // Skipping moves the position only; a read past the end notices it.
  void skip(size_t count) { pos_ += std::min(count, file_.size() - pos_); }
  uint16_t word() {
    const int lo = get();
    const int hi = get();
    return static_cast<uint16_t>((lo & 0xFF) | ((hi & 0xFF) << 8));
  }
  bool atEnd() const { return atEnd_; }

 private:
  std::span<const uint8_t> file_;
  size_t pos_ = 0;
  bool atEnd_ = false;
};

void readColourTable(ByteReader& in, int packed, GifDecoderState& state) {
  const int entries = 2 << (packed & 7);
  for (int i = 0; i < entries * 3; ++i) state.colourTable[i] = static_cast<uint8_t>(in.get());
}

// Least significant bit first across sub-blocks. The length byte is consulted only when the
// current sub-block is used up, so a zero-length terminator simply starts a block that is never
// considered finished: a well-formed stream has ended with its end code before it.
class CodeReader {
 public:
  explicit CodeReader(ByteReader& in) : in_(in) {
    blockLength_ = in_.get();
    bitBuffer_ = in_.get();
    taken_ = 1;
  }

  int read(int codeSize) {
    const int n = bitPos_ + codeSize;
    if (n > 8) bitBuffer_ += fetch() * 256;
    if (n > 16) bitBuffer_ += fetch() * 65536;
    const int code = (bitBuffer_ >> bitPos_) & ((1 << codeSize) - 1);
    if (n > 8) bitBuffer_ >>= 8;
    if (n > 16) bitBuffer_ >>= 8;
    bitPos_ = n % 8;
    if (bitPos_ == 0) bitBuffer_ = fetch();
    return code;
  }

 private:
  int fetch() {
    if (taken_ == blockLength_) {
      blockLength_ = in_.get();
      taken_ = 0;
    }
    ++taken_;
    return in_.get();
  }

  ByteReader& in_;
  int bitPos_ = 0;
  int32_t bitBuffer_ = 0;
  int64_t blockLength_ = 0;  // -1 once the file has ended
  int64_t taken_ = 0;
};

struct ImageFrame {
  int64_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
};

// Puts indices at the drawing position and moves it on, row by row and through the interlace
// passes. Only the buffer's bounds are checked: a pixel past the screen's right edge lands at the
// start of the next row, as it does in the flat buffer.
class Pen {
 public:
  Pen(const ImageFrame& frame, int64_t screenWidth, int transparent, bool pinkAlpha,
      const GifDecoderState& state, Buffer& pixels)
      : frame_(frame),
        screenWidth_(screenWidth),
        transparent_(transparent),
        pinkAlpha_(pinkAlpha),
        state_(state),
        pixels_(pixels),
        x_(frame.left),
        y_(frame.top),
        step_(frame.interlaced ? 8 : 1) {}

  void draw(const uint8_t* indices, int count) {
    for (int i = 0; i < count; ++i) put(indices[i]);
  }

  // True when every later position lies beyond the buffer: the passes are over and the row
  // start has moved past its end.
  bool pastTheEnd() const {
    const bool lastPass = !frame_.interlaced || pass_ == 3;
    return lastPass &&
           (y_ * screenWidth_ + frame_.left) * 3 >= static_cast<int64_t>(pixels_.size());
  }

 private:
  // A transparent pixel leaves the black below it, or with pinkAlpha becomes the key colour
  // wherever a colour would have gone.
  void put(uint8_t index) {
    if (index != transparent_ || pinkAlpha_) {
      const int64_t offset = (y_ * screenWidth_ + x_) * 3;
      if (offset >= 0 && offset + 2 < static_cast<int64_t>(pixels_.size())) {
        static constexpr uint8_t kKey[3] = {255, 0, 255};
        const uint8_t* colour =
            index == transparent_ ? kKey : &state_.colourTable[size_t(index) * 3];
        std::copy_n(colour, 3, &pixels_[offset]);
      }
    }
    if (++x_ < frame_.left + frame_.width) return;
    x_ = frame_.left;
    y_ += step_;
    if (frame_.interlaced && y_ >= frame_.top + frame_.height) nextPass();
  }

  // Passes after the first start at rows 4, 2 and 1 with steps 8, 4 and 2; one that would start
  // at or below the image's bottom is skipped. After the last one the position keeps going down.
  void nextPass() {
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    while (pass_ < 3) {
      ++pass_;
      y_ = frame_.top + kStart[pass_];
      step_ = kStep[pass_];
      if (y_ < frame_.top + frame_.height) return;
    }
  }

  const ImageFrame& frame_;
  int64_t screenWidth_;
  int transparent_;
  bool pinkAlpha_;
  const GifDecoderState& state_;
  Buffer& pixels_;
  int64_t x_, y_, step_;
  int pass_ = 0;
};

// LZW with a deferred clear: once 4096 entries exist, codes stay 12 bits wide and nothing is
// added until the stream sends a clear code.
class LzwDecoder {
 public:
  LzwDecoder(int minCodeSize, GifDecoderState& state, ByteReader& in, Pen& pen)
      : minCodeSize_(minCodeSize),
        clearCode_(1 << minCodeSize),
        endCode_(clearCode_ + 1),
        table_(state.codeTable),
        buffer_(state.stringBuffer),
        in_(in),
        codes_(in),
        pen_(pen) {
    for (int code = 0; code < clearCode_; ++code) {
      table_[code] = {-1, static_cast<uint8_t>(code & 0xFF), 1};
    }
  }

  void run() {
    if (!startCycle()) return;
    while (!in_.atEnd() && !pen_.pastTheEnd()) {
      const int code = codes_.read(codeSize_);
      if (code == clearCode_) {
        if (!startCycle()) return;
      } else if (code == endCode_ || !decodeNext(code)) {
        return;
      }
    }
  }

 private:
  // Resets the table and draws the first code after it; false when the image ends there.
  bool startCycle() {
    nextCode_ = clearCode_ + 2;
    codeSize_ = minCodeSize_ + 1;
    tableFull_ = false;
    int code = codes_.read(codeSize_);
    while (code == clearCode_ && !in_.atEnd()) code = codes_.read(codeSize_);
    if (code >= clearCode_) return false;
    buffer_[0] = table_[code].suffix;
    pen_.draw(buffer_.data(), 1);
    previous_ = code;
    return true;
  }

  // Draws a code below the clear code or one from the table, including the one about to be
  // added; false for a code beyond that.
  bool decodeNext(int code) {
    int length = 0;
    if (code < nextCode_) {
      length = expand(code);
      if (length == 0) return false;
    } else if (code == nextCode_) {
      length = expand(previous_);
      if (length == 0 || length >= kGifTableSize) return false;
      buffer_[length++] = buffer_[0];
    } else {
      return false;
    }
    if (!tableFull_) addEntry(buffer_[0]);
    pen_.draw(buffer_.data(), length);
    previous_ = code;
    return true;
  }

  // Writes the code's string into the buffer by following prefix links backwards; 0 when the
  // links do not describe a string that fits.
  int expand(int code) {
    const int length = table_[code].length;
    if (length < 1 || length > kGifTableSize) return 0;
    for (int i = length - 1; i >= 0; --i) {
      if (code < 0 || code >= kGifTableSize) return 0;
      buffer_[i] = table_[code].suffix;
      code = table_[code].prefix;
    }
    return length;
  }

  void addEntry(uint8_t index) {
    table_[nextCode_] = {static_cast<int16_t>(previous_), index,
                         static_cast<int16_t>(table_[previous_].length + 1)};
    ++nextCode_;
    if (nextCode_ == (1 << codeSize_)) ++codeSize_;
    if (codeSize_ == 13) {
      codeSize_ = 12;
      tableFull_ = true;
    }
  }

  const int minCodeSize_;
  const int clearCode_;
  const int endCode_;
  std::array<GifCode, kGifTableSize>& table_;
  std::array<uint8_t, kGifTableSize>& buffer_;
  ByteReader& in_;
  CodeReader codes_;
  Pen& pen_;
  int nextCode_ = 0;
  int codeSize_ = 0;
  bool tableFull_ = false;
  int previous_ = 0;
};

// Decodes the image whose descriptor follows; false when its code size is refused.
bool decodeImage(ByteReader& in, GifDecoderState& state, int transparent, bool pinkAlpha,
                 uint32_t screenWidth, Buffer& pixels) {
  ImageFrame frame;
  frame.left = in.word();
  frame.top = in.word();
  frame.width = in.word();
  frame.height = in.word();
  const int packed = in.get();
  frame.interlaced = (packed & 0x40) != 0;
  if (packed & 0x80) readColourTable(in, packed, state);
  const int minCodeSize = in.get();
  if (minCodeSize < 2 || minCodeSize > 11) return false;
  Pen pen(frame, screenWidth, transparent, pinkAlpha, state, pixels);
  LzwDecoder lzw(minCodeSize, state, in, pen);
  lzw.run();
  return true;
}

// Skips an extension block and its sub-blocks, taking the transparent index from a graphic
// control extension.
void skipExtension(ByteReader& in, int& transparent) {
  if (in.get() == 0xF9) {
    in.skip(1);
    if (in.get() & 1) {
      in.skip(2);
      transparent = in.get();
    } else {
      in.skip(3);
    }
  }
  for (int length = in.get(); length > 0; length = in.get()) in.skip(static_cast<size_t>(length));
}

bool screenSizeUsable(uint32_t width, uint32_t height) {
  const uint64_t count = uint64_t{width} * height;
  return count != 0 && count <= kMaxPicturePixels;
}

// The screen-sized black buffer; false when it cannot be had.
bool allocateScreen(uint32_t width, uint32_t height, Buffer& pixels) {
  pixels = allocateBuffer(size_t{width} * height * 3);  // zeroed: black
  return static_cast<bool>(pixels);
}

bool readBlocks(ByteReader& in, GifDecoderState& state, Console& console, bool pinkAlpha,
                uint32_t width, uint32_t height, Buffer& pixels) {
  int transparent = -1;
  for (;;) {
    const int block = in.get();
    if (block < 0) {
      console.print(u" * Warning - Unexpected end of file!\n");
      return false;
    }
    if (block == 0x21) {
      skipExtension(in, transparent);
    } else if (block == 0x2C) {
      return allocateScreen(width, height, pixels) &&
             decodeImage(in, state, transparent, pinkAlpha, width, pixels);
    } else if (block == 0x3B) {
      return allocateScreen(width, height, pixels);
    }
  }
}

}  // namespace

bool decodeGif(std::span<const uint8_t> file, GifDecoderState& state, Console& console,
               Buffer& pixels, uint32_t& width, uint32_t& height, bool pinkAlpha) {
  pixels.reset();
  ByteReader in(file);
  if (in.get() != 'G' || in.get() != 'I' || in.get() != 'F') return false;
  in.skip(3);
  const uint16_t screenWidth = in.word();
  const uint16_t screenHeight = in.word();
  if (in.atEnd()) return false;
  width = screenWidth;
  height = screenHeight;
  if (!screenSizeUsable(screenWidth, screenHeight)) return false;
  const int packed = in.get();
  in.skip(2);
  if (!in.atEnd() && (packed & 0x80)) readColourTable(in, packed, state);
  if (in.atEnd() || !readBlocks(in, state, console, pinkAlpha, screenWidth, screenHeight, pixels)) {
    pixels.reset();
    return false;
  }
  return true;
}

}  // namespace kolamo
