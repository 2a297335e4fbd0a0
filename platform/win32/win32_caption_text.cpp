// Caption text on Windows: measured and drawn one bit deep through GDI.
#include <windows.h>

#include <string>

#include "platform/native_platform.h"
#include "platform/win32/win32_wide.h"

namespace kolamo {
namespace {

// Measuring and drawing share these flags, so both lay the text out alike; DT_NOPREFIX keeps an
// '&' as a character instead of an underline mark.
constexpr UINT kTextFormat = DT_SINGLELINE | DT_NOPREFIX;

// The all-default font description: every field 0 but the character set.
HFONT createCaptionFont() {
  LOGFONTW font{};
  font.lfCharSet = DEFAULT_CHARSET;
  return CreateFontIndirectW(&font);
}

}  // namespace

bool Win32Platform::measureText(TextView text, int32_t& width, int32_t& height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = createCaptionFont();
  HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, 0, 0};
  std::wstring w = wide(text);
  // With DT_CALCRECT nothing is drawn: the call only sets the box to the size of the text.
  const int ok = DrawTextExW(dc, w.data(), static_cast<int>(w.size()), &box,
                             kTextFormat | DT_CALCRECT, nullptr);
  // The font has to leave the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  width = box.right - box.left;
  height = box.bottom - box.top;
  return ok != 0;
}

bool Win32Platform::renderText(TextView text, int32_t width, int32_t height, TextMask& mask) {
  if (width <= 0 || height <= 0) return false;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  // A negative height puts the top row first in memory, the order in which the mask is filled.
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  // Entry 0 stays black, so the white text sets bits to 1 on a background of 0.
  info.colours[1] = {255, 255, 255, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap =
      CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    DeleteDC(dc);
    return false;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HFONT font = createCaptionFont();
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT box{0, 0, width, height};
  std::wstring w = wide(text);
  DrawTextExW(dc, w.data(), static_cast<int>(w.size()), &box, kTextFormat, nullptr);
  // GDI may queue drawing calls; the pixels can be read directly only after the queue is flushed.
  GdiFlush();
  // Rows are padded to 32 bits: a width of 33 takes 8 bytes.
  const size_t stride = ((size_t(width) + 31) / 32) * 4;
  mask.width = width;
  mask.height = height;
  mask.bits.assign(size_t(width) * height, 0);
  const auto* row0 = static_cast<const uint8_t*>(bits);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = row0 + stride * size_t(y);
    for (int32_t x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 10 reads bit 5 of byte 1.
      mask.bits[size_t(y) * width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return true;
}

}  // namespace kolamo
