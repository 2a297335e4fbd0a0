#include "placement/place_pictures.h"

#include "app/state.h"

namespace kolamo {

void placePictures(Kolamo&) {}

}  // namespace kolamo
