// What the catalogue's tests build its context from: the list, the generator and a console over
// the test's platform, as the run's record holds them.
#pragma once

#include "catalogue/catalogue_context.h"

namespace kolamo {

struct CatalogueRecord {
  explicit CatalogueRecord(Platform& p) : platform(p), console(p) {}

  Platform& platform;
  Console console;
  PictureList pictures;
  Random random;
  bool moreFormats = false;
};

inline CatalogueContext catalogueContext(CatalogueRecord& r) {
  return {r.platform, r.console, r.pictures, r.random, r.moreFormats};
}

}  // namespace kolamo
