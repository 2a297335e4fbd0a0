// Libraries opened when a run first needs them rather than when the program starts, so a run
// that never reads such a file never pays for loading the library and all it depends on. A
// library stays open for the rest of the process. Defined by the backend.
#pragma once

namespace kolamo {

// The library the system's loader finds under `name` (a file name such as "libheif.so.1"),
// opened; null when it is missing or cannot be loaded.
void* openSharedLibrary(const char* name);

// The address of the function `symbol` in a library openSharedLibrary gave; null when the
// library has none by that name.
void* sharedLibraryFunction(void* library, const char* symbol);

// Sets `f` to the library's function `symbol`; false when the library has none.
template <typename F>
bool bindSharedFunction(void* library, const char* symbol, F& f) {
  f = reinterpret_cast<F>(sharedLibraryFunction(library, symbol));
  return f != nullptr;
}

}  // namespace kolamo
