// Caption text through GDI and named kernel events on Windows.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/native_platform.h"
#include "platform/server_events.h"
#include "platform/win32/win32_wide.h"

namespace kolamo {
namespace {

// Measuring and drawing share these flags, so a box sized by measureText fits what renderText
// draws. DT_NOPREFIX keeps an ampersand as a plain character instead of an underline mark.
constexpr UINT kTextFormat = DT_SINGLELINE | DT_NOPREFIX;

// The all-default font description: every field 0 but the character set.
HFONT createCaptionFont() {
  LOGFONTW font{};
  // A zero here would mean ANSI_CHARSET, not the default, so this field is set by hand.
  font.lfCharSet = DEFAULT_CHARSET;
  return CreateFontIndirectW(&font);
}

// Owns its kernel handle and closes it on destruction. The handle is public because waitForAny
// collects the raw handles of several events.
class Win32Event : public NamedEvent {
 public:
  explicit Win32Event(HANDLE h) : handle(h) {}
  ~Win32Event() override { CloseHandle(handle); }
  bool set() override { return SetEvent(handle) != 0; }
  bool reset() override { return ResetEvent(handle) != 0; }
  HANDLE handle;
};

}  // namespace

bool Win32Platform::measureText(TextView text, int32_t& width, int32_t& height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = createCaptionFont();
  HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, 0, 0};
  std::wstring w = wide(text);
  // With DT_CALCRECT nothing is drawn: the call only grows the empty box to the extent of the
  // text, from which width and height are taken.
  const int ok = DrawTextExW(dc, w.data(), static_cast<int>(w.size()), &box,
                             kTextFormat | DT_CALCRECT, nullptr);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  width = box.right - box.left;
  height = box.bottom - box.top;
  return ok != 0;
}

bool Win32Platform::renderText(TextView text, int32_t width, int32_t height, TextMask& mask) {
  if (width <= 0 || height <= 0) return false;
  // BITMAPINFO declares room for one colour, but a 1-bit bitmap has two. This struct has the same
  // layout with the second entry added; entry 0 stays black.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  // A negative height makes the bitmap top-down, so row 0 in memory is the top row, as the copy
  // loop expects.
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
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
  // GDI may batch drawing calls; without the flush the loop could read the bitmap's memory before
  // the text is in it.
  GdiFlush();
  // Bitmap rows are padded to 4 bytes: a width of 33 gives (33 + 31) / 32 = 2 words, so 8 bytes.
  const size_t stride = ((size_t(width) + 31) / 32) * 4;
  mask.width = width;
  mask.height = height;
  mask.bits.assign(size_t(width) * height, 0);
  const auto* row0 = static_cast<const uint8_t*>(bits);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = row0 + stride * size_t(y);
    for (int32_t x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right by 5.
      // The mask has one element per pixel and no row padding.
      mask.bits[size_t(y) * width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
  }
  // Both objects must leave the device context before they are deleted, and `bits` dies with the
  // bitmap, so this follows the copy.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return true;
}

std::unique_ptr<NamedEvent> Win32Platform::createEvent(std::string_view name, bool manualReset,
                                                       bool initialState) {
  std::wstring w(name.begin(), name.end());
  // A test run's scope is appended to the kernel name, so its events are never the user's.
  wchar_t value[64] = {};
  const std::string_view variable = kTestEventScopeVariable;
  const std::wstring wideVariable(variable.begin(), variable.end());
  const DWORD got = GetEnvironmentVariableW(wideVariable.c_str(), value, 64);
  // A value that does not fit returns the size it needs, so 64 or more means the buffer holds no
  // usable text.
  if (got >= 64) return nullptr;
  // Narrowing loses high bits: U+0141 would become 'A' (0x41). The comparison below then sees
  // 0x141 against 0x41 and the event is refused.
  const std::string narrow(value, value + got);
  const std::optional<std::string> scope = testEventScope(narrow);
  // Compared in place: two temporary strings here make GCC 12 at -O2 warn falsely
  // (-Wfree-nonheap-object).
  const bool keptByNarrowing = std::equal(value, value + got, narrow.begin(), narrow.end(),
                                          [](wchar_t wide, char c) { return wide == wchar_t(c); });
  if (!scope || !keptByNarrowing) {
    return nullptr;
  }
  if (!scope->empty()) w += L"-" + std::wstring(scope->begin(), scope->end());
  // If an event of this name already exists, it is opened instead, and manualReset and
  // initialState have no effect.
  HANDLE h = CreateEventW(nullptr, manualReset, initialState, w.c_str());
  if (h == nullptr) return nullptr;
  return std::make_unique<Win32Event>(h);
}

// Kernel events take no lock that another process can hold: each wait has its own time-out.
void Win32Platform::limitEventWaits(int32_t) {}

WaitResult Win32Platform::waitForAny(std::span<NamedEvent* const> events, int32_t timeoutMs,
                                     size_t& index) {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS) return WaitResult::failed;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] == nullptr) return WaitResult::failed;
    // The cast is unchecked: the events passed in must come from createEvent of this backend.
    handles[i] = static_cast<Win32Event*>(events[i])->handle;
  }
  // FALSE waits for any one event; if several are set, the lowest index is reported. A negative
  // time-out waits without end, 0 only polls.
  const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(events.size()), handles, FALSE,
                                         timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (r == WAIT_TIMEOUT) return WaitResult::timeout;
  if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + events.size()) {
    index = r - WAIT_OBJECT_0;
    return WaitResult::signalled;
  }
  return WaitResult::failed;
}

}  // namespace kolamo
