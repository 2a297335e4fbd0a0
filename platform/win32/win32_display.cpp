// The display, the wallpaper and the Active Desktop on Windows.
// clang-format off
#include <windows.h>
#include <wininet.h>  // shlobj.h declares IActiveDesktop only after this
#include <shlobj.h>
// clang-format on

#include <string>

#include "platform/native_platform.h"
#include "platform/win32/win32_wide.h"

namespace kolamo {
namespace {

// The full form of the shell's item record, the size the shell checks in dwSize.
static_assert(sizeof(COMPONENT) == 8976);

struct MonitorVisit {
  const std::function<bool(const MonitorRect&)>* visit;
  bool stopped = false;
};

BOOL CALLBACK collectOne(HMONITOR, HDC, LPRECT rect, LPARAM user) {
  auto* v = reinterpret_cast<MonitorVisit*>(user);
  v->stopped = !(*v->visit)({rect->left, rect->top, rect->right, rect->bottom});
  return v->stopped ? FALSE : TRUE;
}

class Win32ActiveDesktop : public ActiveDesktop {
 public:
  explicit Win32ActiveDesktop(IActiveDesktop* desktop) : desktop_(desktop) {
    component_.dwSize = sizeof(COMPONENT);
  }
  ~Win32ActiveDesktop() override { desktop_->Release(); }
  int itemCount() override {
    int count = 0;
    if (FAILED(desktop_->GetDesktopItemCount(&count, 0))) return 0;
    return count;
  }
  bool item(int index, Item& out) override {
    if (desktop_->GetDesktopItem(index, &component_, 0) != S_OK) return false;
    out.componentType = static_cast<int>(component_.iComponentType);
    out.source = fromWide(component_.wszSource);
    return true;
  }
  void markItemDirty(int) override {
    component_.fDirty = TRUE;
    desktop_->ModifyDesktopItem(&component_, COMP_ELEM_DIRTY);
  }
  void applyAll() override { desktop_->ApplyChanges(AD_APPLY_ALL); }

 private:
  IActiveDesktop* desktop_;
  COMPONENT component_{};
};

}  // namespace

ScreenSize Win32Platform::primaryScreenSize() {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

bool Win32Platform::enumerateMonitors(const std::function<bool(const MonitorRect&)>& visit) {
  MonitorVisit v{&visit};
  // The system reports an enumeration that the callback ended as a failure; it is not one here.
  return EnumDisplayMonitors(nullptr, nullptr, collectOne, reinterpret_cast<LPARAM>(&v)) != 0 ||
         v.stopped;
}

OsVersion Win32Platform::osVersion() {
  const DWORD v = GetVersion();
  return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF)};
}

bool Win32Platform::paintWindow(int64_t window, int32_t x, int32_t y, int32_t w, int32_t h,
                                const uint8_t* rgb) {
  HWND hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(window));
  if (w <= 0 || h <= 0 || !IsWindow(hwnd)) return false;
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return false;
  // A bottom-up 24-bit DIB wants BGR rows padded to four bytes; a negative height keeps top-down.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> bgr(stride * size_t(h));
  for (int32_t row = 0; row < h; ++row) {
    const uint8_t* src = rgb + size_t(row) * w * 3;
    uint8_t* dst = bgr.data() + size_t(row) * stride;
    for (int32_t col = 0; col < w; ++col) {
      dst[col * 3] = src[col * 3 + 2];
      dst[col * 3 + 1] = src[col * 3 + 1];
      dst[col * 3 + 2] = src[col * 3];
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const int lines = SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0,
                                      0, static_cast<UINT>(h), bgr.data(), &info, DIB_RGB_COLORS);
  // Wine shows what is painted into another process's window only once something reads it back;
  // without this the picture never reaches the screen when the program ends right after.
  GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return lines > 0;
}

WallpaperOutcome Win32Platform::setWallpaper(const WallpaperRequest& request) {
  // The shell keeps the name and reads the file later, from another working folder: it gets the
  // absolute path. A name that cannot be made absolute is passed on as it is.
  const std::wstring given = wide(request.path);
  std::wstring path = given;
  const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (!given.empty() && needed > 0) {
    std::wstring full(needed, L'\0');
    const DWORD n = GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
    if (n > 0 && n < needed) path.assign(full.data(), n);
  }
  wchar_t buffer[1024] = {};
  const size_t n = std::min<size_t>(path.size(), 1023);
  for (size_t i = 0; i < n; ++i) buffer[i] = path[i];
  const bool set = SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, buffer, SPIF_UPDATEINIFILE) != 0;
  return {set, Text()};  // the wallpaper call stays silent here
}

std::unique_ptr<ActiveDesktop> Win32Platform::openActiveDesktop() {
  CoInitialize(nullptr);  // never uninitialised: a later run's call simply nests
  IActiveDesktop* desktop = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ActiveDesktop, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IActiveDesktop, reinterpret_cast<void**>(&desktop))) ||
      desktop == nullptr) {
    return nullptr;
  }
  return std::make_unique<Win32ActiveDesktop>(desktop);
}

}  // namespace kolamo
