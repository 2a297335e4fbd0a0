// Libraries opened at run time through the Windows loader.
#include <windows.h>

#include "platform/shared_library.h"

namespace kolamo {

void* openSharedLibrary(const char* name) {
  // Only the system folder and the program's own are searched, never the current folder.
  return reinterpret_cast<void*>(LoadLibraryExA(
      name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
}

void* sharedLibraryFunction(void* library, const char* symbol) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

}  // namespace kolamo
