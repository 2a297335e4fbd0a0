// Decoding ahead: while the placement loop works on one picture, the workers decode the entries
// it is most likely to choose next. A picture decoded ahead is handed over only when the loop
// asks for that very entry and the result cannot depend on what was decoded before it: GIF
// files (whose colour table carries over from one file to the next) and files that fail to
// open, identify or read are left to the loop, which decodes them itself and prints what it
// prints. Nothing decoded ahead is printed or kept in the decoder state, and what the loop never
// asks for is dropped. The memory of pictures held ahead stays within a byte budget; when the
// budget is what stops more decodes, the nearest waiting entry is left to the loop, which decodes
// it itself while the workers decode the ones after it.
//
// What is held ahead is spare memory (platform/memory_claim.h): before any claim of the loop's
// would be refused, every decode under way ends and every picture held ahead is dropped, and a
// picture decoded ahead is handed over only when the loop's own decode of it would have fitted
// in memory, so a run gets exactly the memory it would get with one thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "catalogue/picture_list.h"
#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "placement/loop_state.h"
#include "placement/settings.h"
#include "platform/console.h"
#include "platform/memory_claim.h"
#include "platform/platform.h"
#include "platform/random.h"
#include "platform/text.h"
#include "platform/worker_pool.h"

namespace kolamo {

// The parts of the placement loop's record that decoding ahead reads, and the decoder state that
// take() leaves as the loop's own decode would; decodeAheadContext (composition.h) hands them out.
// The loop changes the list, the generator and its state as it goes, so they are held by
// reference.
struct DecodeAheadContext {
  Platform& platform;  // the files, read on the loop's thread
  Console& console;    // handed to the decoders, which print nothing for the kinds decoded ahead
  const Settings& settings;
  const LoopState& loop;
  const PictureList& pictures;
  const Random& random;  // copied for each prediction, never drawn from
  DecoderState& decoder;
  WorkerPool& workers;
};

class DecodeAhead : public SpareMemoryHolder {
 public:
  // What one worker holds for a picture decoded ahead: a photo of 12 Mpx and its file.
  static constexpr uint64_t kBudgetPerWorker = 42ull << 20;
  // The loop places a photo in about a quarter of the time a worker takes to decode it: more
  // decodes at once than this hold memory without making the run sooner.
  static constexpr int32_t kMaxWorkersInBudget = 4;

  // Bytes of decoded pictures and file contents held ahead at most with `threads` threads on a
  // machine of `physicalBytes` (0: unknown): a photo for each worker beside the loop's thread, up
  // to kMaxWorkersInBudget of them, and never more than a quarter of the machine's memory.
  static uint64_t budgetFor(int32_t threads, uint64_t physicalBytes);

  // The budget for the workers' threads and this machine.
  explicit DecodeAhead(const DecodeAheadContext& ctx);
  DecodeAhead(const DecodeAheadContext& ctx, uint64_t budget);
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;
  ~DecodeAhead();  // waits for the decodes under way and drops every result

  // Ends the decodes under way and drops every result and file held (for the memory claims).
  void giveUpSpareMemory() override;

  // Called after the loop has chosen and marked its entry (listCursor): starts decoding the
  // entries that the loop's choice rules (choice_rules.h) give next if no random draw other than
  // the choice's comes between; results for other entries than those and the chosen one are
  // dropped.
  void lookAhead();

  // The entry the loop asks for: true with `picture` filled, and the decoder state updated as
  // the loop's own decode would leave it, when it was decoded ahead; otherwise false and the
  // loop decodes it.
  bool take(int32_t entry, TextView path, DecodedPicture& picture);

  struct Shared;
  struct Slot;

 private:
  using Slots = std::vector<std::shared_ptr<Slot>>;
  // The phases of lookAhead: the entries wanted (the chosen one first, when there is one);
  // their slots kept or made, the others dropped; the sizes of the waiting ones; their files
  // read and memory promised within the budget; the decodes handed to the workers.
  std::vector<int32_t> wantedEntries(bool& hasCurrent) const;
  void keepWantedSlots(const std::vector<int32_t>& wanted, bool hasCurrent);
  uint64_t probeWaitingSlots(std::unique_lock<std::mutex>& lock);
  Slots queueWithinBudget(std::unique_lock<std::mutex>& lock, bool loopDecodesNearest);
  void submitDecodes(const Slots& fresh);
  bool isCurrent(const Slot& slot) const;

  DecodeAheadContext ctx_;
  std::shared_ptr<Shared> shared_;
  Slots slots_;  // in prediction order
};

}  // namespace kolamo
