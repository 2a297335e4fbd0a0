/* Loaded with LD_PRELOAD by the tests: sysconf reports as the machine's physical memory the number
   of bytes in KOLAMO_TEST_PHYSICAL_BYTES (when set), and answers every other question as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

long sysconf(int name) {
  static long (*next)(int) = NULL;
  if (next == NULL) next = (long (*)(int))dlsym(RTLD_NEXT, "sysconf");
  if (next == NULL) return -1;
  if (name == _SC_PHYS_PAGES) {
    const char* bytes = getenv("KOLAMO_TEST_PHYSICAL_BYTES");
    const long page = next(_SC_PAGESIZE);
    if (bytes != NULL && *bytes != '\0' && page > 0) return (long)(strtoll(bytes, NULL, 10) / page);
  }
  return next(name);
}
