// What the folder scan and the list orders work on: the list and the services they use.
#pragma once

#include "catalogue/picture_list.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/random.h"

namespace kolamo {

struct CatalogueContext {
  Platform& platform;
  Console& console;
  PictureList& pictures;
  Random& random;            // the scan draws one value per directory entry met
  bool moreFormats = false;  // the scan also takes the endings of moreformats
};

}  // namespace kolamo
