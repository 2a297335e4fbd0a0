#include "placement/decode_ahead.h"

#include <algorithm>
#include <new>

#include "app/state.h"
#include "decode/decode_picture.h"

namespace kolamo {

// leftToLoop: the loop must decode it (GIF, failure); deferred: it did not fit the budget and
// may be tried again.
enum class SlotState { queued, running, ready, leftToLoop, deferred, cancelled };

struct DecodeAhead::Slot {
  int32_t entry = -1;
  Text path;
  SlotState state = SlotState::queued;
  DecodedPicture picture;
  uint64_t reserved = 0;  // budget held for this slot
};

struct DecodeAhead::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t budget = 0;
  uint64_t reserved = 0;
  int32_t running = 0;  // jobs started and not ended
  int32_t pending = 0;  // jobs queued and not ended
};

namespace {

// How far ahead to look: enough to keep every worker busy, never without end.
constexpr int32_t kAheadPerThread = 2;
constexpr int32_t kMaxAhead = 64;
// Read first to identify the file and learn its picture size (as the size probe does).
constexpr size_t kHeadBytes = 64 * 1024;
constexpr size_t kTailBytes = 18;

// The decode of one slot on a worker. Memory is reserved from the budget once the file size
// and the picture size are known; a slot that does not fit is left to the loop (unless nothing
// else is held, so one picture larger than the budget can still be decoded ahead).
void decodeSlot(Platform& platform, Console& console, bool pinkAlpha, DecodeAhead::Shared& shared,
                DecodeAhead::Slot& slot) {
  auto finish = [&](SlotState state, DecodedPicture* picture) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    const bool keep = slot.state == SlotState::running && state == SlotState::ready;
    if (slot.state == SlotState::running) slot.state = state;
    if (keep) {
      slot.picture = std::move(*picture);
    } else {
      shared.reserved -= slot.reserved;
      slot.reserved = 0;
    }
    --shared.running;
    --shared.pending;
    shared.changed.notify_all();
  };
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (slot.state != SlotState::queued) {
      --shared.pending;
      shared.changed.notify_all();
      return;
    }
    slot.state = SlotState::running;
    ++shared.running;
  }
  const std::unique_ptr<InputFile> file = platform.openInput(slot.path);
  if (!file || file->size() > kMaxPictureFileBytes) return finish(SlotState::leftToLoop, nullptr);
  PixelBytes bytes;
  try {
    const uint64_t size = file->size();
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kHeadBytes)));
    head.resize(file->readAt(0, head));
    uint8_t tail[kTailBytes] = {};
    const size_t tailGot = size >= kTailBytes ? file->readAt(size - kTailBytes, tail) : 0;
    const PictureKind kind = identifyPicture(head, slot.path, {tail, tailGot});
    if (kind == PictureKind::gif || kind == PictureKind::unknown) {
      return finish(SlotState::leftToLoop, nullptr);
    }
    const Dimensions dims = dimensionsFromBytes(head, slot.path, {tail, tailGot});
    const uint64_t pixels = uint64_t{dims.width} * dims.height;
    // The file, the pixels (RGBA at most while a reader works) or, unknown, a generous guess.
    const uint64_t need = size + (pixels > 0 ? pixels * 4 : size * 16);
    bool fits = false;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      fits = slot.state == SlotState::running &&
             (shared.reserved == 0 || shared.reserved + need <= shared.budget);
      if (fits) {
        shared.reserved += need;
        slot.reserved = need;
      }
    }
    if (!fits) return finish(SlotState::deferred, nullptr);
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(file->readAt(0, bytes));
  } catch (const std::bad_alloc&) {
    return finish(SlotState::leftToLoop, nullptr);
  }
  DecoderState state;  // nothing carried over: only results that do not depend on it are kept
  DecodedPicture picture;
  const DecodeOutcome outcome =
      decodePictureBytes(bytes, slot.path, pinkAlpha, state, console, picture);
  bytes = PixelBytes{};
  if (outcome != DecodeOutcome::read || !picture.hasPixels() || picture.kind == PictureKind::gif) {
    return finish(SlotState::leftToLoop, nullptr);
  }
  finish(SlotState::ready, &picture);
}

// The loop's choice of the next entry (chooseStartIndex and scanForUnused in place_pictures),
// replayed on copies: `cursor` and `random` move on as the loop's would.
bool nextChoice(const Kolamo& k, int32_t& cursor, Random& random, const std::vector<bool>& taken) {
  const Settings& s = k.settings;
  const PictureList& list = k.pictures;
  if (s.vexaSpacing) return false;  // the spacing mode's own order is not replayed
  if (cursor != -1 && s.sequential) {
    ++cursor;
  } else if (cursor == -1 && s.firstFile) {
    cursor = 0;
  } else {
    const auto r1 = static_cast<uint32_t>(random.next());
    const auto r2 = static_cast<uint32_t>(random.next());
    cursor = static_cast<int32_t>(((r1 << 16) | r2) % static_cast<uint32_t>(list.count()));
  }
  const int32_t count = list.count();
  if (cursor < 0 || cursor >= count) cursor = 0;
  for (int32_t seen = 0; seen < count; ++seen) {
    if (list.isAvailable(cursor) && !taken[static_cast<size_t>(cursor)]) return true;
    cursor = cursor + 1 == count ? 0 : cursor + 1;
  }
  return false;
}

}  // namespace

std::vector<int32_t> DecodeAhead::predictedEntries(const Kolamo& k, int32_t count) {
  std::vector<int32_t> entries;
  if (k.pictures.count() < 1) return entries;
  std::vector<bool> taken(static_cast<size_t>(k.pictures.count()), false);
  int32_t cursor = k.pictures.listCursor;
  Random random = k.random;
  while (static_cast<int32_t>(entries.size()) < count && nextChoice(k, cursor, random, taken)) {
    taken[static_cast<size_t>(cursor)] = true;
    entries.push_back(cursor);
  }
  return entries;
}

DecodeAhead::DecodeAhead(Kolamo& k, uint64_t budget) : k_(k), shared_(std::make_shared<Shared>()) {
  shared_->budget = budget;
}

DecodeAhead::~DecodeAhead() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  for (const auto& slot : slots_) {
    if (slot->state == SlotState::queued) slot->state = SlotState::cancelled;
  }
  shared_->changed.wait(lock, [&] { return shared_->pending == 0; });
}

void DecodeAhead::lookAhead() {
  const int32_t threads = k_.workers.threads();
  if (threads < 2) return;
  const int32_t ahead = std::min(kMaxAhead, threads * kAheadPerThread);
  std::vector<int32_t> wanted = predictedEntries(k_, ahead);
  // The entry just chosen is taken next: its slot stays.
  const int32_t current = k_.pictures.listCursor;
  const bool hasCurrent = current >= 0 && current < k_.pictures.count();
  if (hasCurrent) wanted.insert(wanted.begin(), current);
  std::vector<std::shared_ptr<Slot>> kept;
  std::vector<std::shared_ptr<Slot>> fresh;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (size_t i = 0; i < wanted.size(); ++i) {
      const int32_t entry = wanted[i];
      const TextView path = k_.pictures.path(entry);
      auto same = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) {
        return s && s->entry == entry && s->path == path;
      });
      if (same != slots_.end()) {
        kept.push_back(std::move(*same));
        continue;
      }
      if (i == 0 && hasCurrent) continue;  // not started: the loop decodes it itself now
      auto slot = std::make_shared<Slot>();
      slot->entry = entry;
      slot->path = Text(path);
      kept.push_back(slot);
      fresh.push_back(std::move(slot));
    }
    // What is no longer expected is dropped, its memory given back (a running decode gives
    // its memory back when it ends).
    for (const auto& slot : slots_) {
      if (!slot) continue;
      if (slot->state == SlotState::ready) {
        shared_->reserved -= slot->reserved;
        slot->reserved = 0;
        slot->picture = DecodedPicture{};
      }
      slot->state = SlotState::cancelled;
    }
    // A slot that did not fit the budget is tried again while memory is free.
    for (auto& slot : kept) {
      if (slot->state == SlotState::deferred && shared_->reserved < shared_->budget / 2) {
        auto again = std::make_shared<Slot>();
        again->entry = slot->entry;
        again->path = slot->path;
        slot = again;
        fresh.push_back(again);
      }
    }
    slots_ = std::move(kept);
    shared_->pending += static_cast<int32_t>(fresh.size());
  }
  Platform& platform = k_.platform;
  Console& console = k_.console;
  const bool pinkAlpha = k_.settings.pinkAlpha;
  for (const auto& slot : fresh) {
    std::shared_ptr<Shared> shared = shared_;
    if (!k_.workers.submit([&platform, &console, pinkAlpha, shared, slot] {
          decodeSlot(platform, console, pinkAlpha, *shared, *slot);
        })) {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      slot->state = SlotState::cancelled;
      --shared_->pending;
    }
  }
}

bool DecodeAhead::take(int32_t entry, TextView path, DecodedPicture& picture) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const auto& s) { return s->entry == entry && s->path == path; });
  if (it == slots_.end()) return false;
  const std::shared_ptr<Slot> slot = *it;
  slots_.erase(it);
  if (slot->state == SlotState::queued) {
    slot->state = SlotState::cancelled;  // decoding it here is sooner than waiting for a worker
    return false;
  }
  shared_->changed.wait(lock, [&] { return slot->state != SlotState::running; });
  shared_->reserved -= slot->reserved;
  slot->reserved = 0;
  if (slot->state != SlotState::ready) return false;
  slot->state = SlotState::cancelled;
  picture = std::move(slot->picture);
  // What the loop's own decode of a picture with pixels leaves behind.
  k_.decoder.lastKitError = 0;
  k_.decoder.lastWidth = picture.width;
  k_.decoder.lastHeight = picture.height;
  return true;
}

}  // namespace kolamo
