// The placement loop: fills the region being composed with pictures from the list.
#pragma once

namespace kolamo {

struct Kolamo;

// Places one picture, or with mosaic keeps placing until the region is full, the list runs out
// or maxerr= attempts in a row fail. Returns early with k.exitStatus set when the server's
// terminate event is found signalled.
void placePictures(Kolamo& k);

}  // namespace kolamo
