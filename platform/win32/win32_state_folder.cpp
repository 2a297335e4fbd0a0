// The user's folder for the program's state files: Kolamo in the local application data.
#include <shlobj.h>
#include <windows.h>

#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_wide.h"

namespace kolamo {

Text Win32Platform::stateFolder() {
  wchar_t appData[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData) !=
      S_OK) {
    return {};
  }
  const Text folder = fromWide(appData) + u"\\Kolamo";
  CreateDirectoryW(wide(folder).c_str(), nullptr);  // an existing folder is fine
  const DWORD attributes = GetFileAttributesW(wide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {};
  }
  return folder;
}

}  // namespace kolamo
