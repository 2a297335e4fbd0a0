// Decoding ahead: while the placement loop works on one picture, the workers decode the entries
// it is most likely to choose next. A picture decoded ahead is handed over only when the loop
// asks for that very entry and the result cannot depend on what was decoded before it: GIF
// files (whose colour table carries over from one file to the next) and files that fail to
// open, identify or read are left to the loop, which decodes them itself and prints what it
// prints. Nothing decoded ahead is printed or kept in the decoder state, and what the loop never
// asks for is dropped. The memory of pictures held ahead stays within a byte budget; when the
// budget is what stops more decodes, the nearest waiting entry is left to the loop, which decodes
// it itself while the workers decode the ones after it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "decode/decoded_picture.h"
#include "platform/text.h"

namespace kolamo {

struct Composition;

class DecodeAhead {
 public:
  // Bytes of decoded pictures and file contents held ahead at most: two photos of 12 Mpx beside
  // the one the loop decodes or places, so a mosaic of photos runs three decodes at a time and
  // holds about twice what it holds on one thread.
  static constexpr uint64_t kDefaultBudget = 84ull << 20;

  explicit DecodeAhead(Composition& k, uint64_t budget = kDefaultBudget);
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;
  ~DecodeAhead();  // waits for the decodes under way and drops every result

  // Called after the loop has chosen and marked its entry (listCursor): starts decoding the
  // entries that the loop's choice rules give next if no random draw other than the choice's
  // comes between; results for other entries than those and the chosen one are dropped.
  void lookAhead();

  // The entry the loop asks for: true with `picture` filled, and the decoder state updated as
  // the loop's own decode would leave it, when it was decoded ahead; otherwise false and the
  // loop decodes it.
  bool take(int32_t entry, TextView path, DecodedPicture& picture);

  // The entries lookAhead would decode now, nearest first (also for tests).
  static std::vector<int32_t> predictedEntries(const Composition& k, int32_t count);

  struct Shared;
  struct Slot;

 private:
  Composition& k_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::shared_ptr<Slot>> slots_;  // in prediction order
};

}  // namespace kolamo
