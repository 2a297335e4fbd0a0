// The placement loop: fills the region being composed with pictures from the list.
#pragma once

#include "platform/run_status.h"

namespace kolamo {

struct Composition;

// Places one picture, or with mosaic keeps placing until the region is full, the list runs out
// or maxerr= attempts in a row fail. Asks to end at once with -1 when the server's terminate
// event is found signalled, and reports memory that cannot be had for the run's end.
RunStatus placePictures(Composition& k);

}  // namespace kolamo
