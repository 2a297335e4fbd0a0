// Libraries opened at run time through the dynamic loader.
#include <dlfcn.h>

#include "platform/shared_library.h"

namespace kolamo {

void* openSharedLibrary(const char* name) {
  // RTLD_LOCAL keeps the library's names out of the program's own lookups.
  return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* sharedLibraryFunction(void* library, const char* symbol) {
  return library == nullptr ? nullptr : ::dlsym(library, symbol);
}

}  // namespace kolamo
