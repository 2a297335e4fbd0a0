#include "placement/decode_ahead.h"

#include <algorithm>
#include <new>

#include "decode/decode_picture.h"
#include "decode/identify.h"
#include "decode/picture_formats.h"
#include "placement/choice_rules.h"
#include "platform/buffer.h"

namespace kolamo {

// waiting: known, not handed to a worker (no memory for it yet); leftToLoop: the loop must
// decode it itself (GIF, a file that fails).
enum class SlotState { waiting, queued, running, ready, leftToLoop, cancelled };

struct DecodeAhead::Slot {
  int32_t entry = -1;
  Text path;
  SlotState state = SlotState::waiting;
  DecodedPicture picture;
  Buffer bytes;            // the file, read by the loop's thread when the slot is queued
  uint64_t need = 0;       // bytes it will hold: the file and the pixels; 0 until probed
  uint64_t reserved = 0;   // budget held for it
  uint64_t fileClaim = 0;  // the memory the file's contents hold
  uint64_t peak = 0;       // the most the loop's own decode of it would hold at once
};

struct DecodeAhead::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t budget = 0;
  uint64_t reserved = 0;
  int32_t pending = 0;  // jobs queued and not ended
  int32_t running = 0;  // decodes under way, until their memory is given back
};

namespace {

// How far ahead to look: enough to keep every worker busy, never without end.
constexpr int32_t kAheadPerThread = 2;
constexpr int32_t kMaxAhead = 64;
void release(DecodeAhead::Shared& shared, DecodeAhead::Slot& slot) {
  shared.reserved -= slot.reserved;
  slot.reserved = 0;
}

// The bytes a decode of the file will hold, from its first and last bytes; 0 when the loop is
// to decode it itself (it cannot be opened, is too large to read, is a GIF or is not identified).
uint64_t probeNeed(Platform& platform, TextView path, bool pinkAlpha, const PhotoOptions& photo) {
  const SpareMemoryScope spare;
  const std::unique_ptr<InputFile> file = platform.openInput(path);
  if (!file || file->size() > kMaxPictureFileBytes) return 0;
  const uint64_t size = file->size();
  // Read first to identify the file and learn its picture size, as the size probe does.
  const FileEnds ends = readFileEnds(*file);
  const PictureKind kind = identifyPicture(ends.head, path, ends.tail(), photo.moreFormats);
  if (kind == PictureKind::gif || kind == PictureKind::unknown) return 0;
  const Dimensions dims = dimensionsFromBytes(ends.head, path, ends.tail(), photo);
  const uint64_t pixels = uint64_t{dims.width} * dims.height;
  // The pixels are RGBA while the PNG reader makes magenta of transparency; without a size
  // from the header, a generous guess.
  uint64_t perPixel = kind == PictureKind::png && pinkAlpha ? 4 : 3;
  if (photo.autorotate) perPixel += 3;  // a turn that transposes writes into a second picture
  return size + (pixels > 0 ? pixels * perPixel : size * 16) + 1;
}

// Reads the file as the loop's decode would, into spare memory; `claimed` is what it holds.
bool readFile(Platform& platform, TextView path, Buffer& bytes, uint64_t& claimed) {
  const SpareMemoryScope spare;
  const std::unique_ptr<InputFile> file = platform.openInput(path);
  const bool read = file && readPictureFile(*file, bytes);
  claimed = spare.peakBytes();
  return read;
}

// The decode of one slot on a worker, with memory already reserved for it.
void decodeSlot(Console& console, bool pinkAlpha, PhotoOptions photo, DecodeAhead::Shared& shared,
                DecodeAhead::Slot& slot) {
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
  DecodedPicture picture;
  bool ok = false;
  uint64_t decodePeak = 0;
  const bool allocated = allocationSucceeded([&] {
    const SpareMemoryScope spare;  // the decoder splits no work over other threads
    // The kind was probed: neither a GIF nor unidentified, so nothing is printed here.
    DecoderState state;  // nothing carried over: only results that do not depend on it count
    photo.failOnWarning = true;  // the loop prints warnings, in its order
    ok = decodePictureBytes(slot.bytes, slot.path, pinkAlpha, state, console, picture, photo) ==
             DecodeOutcome::read &&
         picture.hasPixels() && picture.kind != PictureKind::gif;
    decodePeak = spare.peakBytes();
  });
  ok = ok && allocated;
  slot.bytes = Buffer{};
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (slot.state == SlotState::running && ok) {
    slot.state = SlotState::ready;
    slot.picture = std::move(picture);
    // The loop reads the file, then decodes it beside it.
    slot.peak = slot.fileClaim + decodePeak;
  } else {
    if (slot.state == SlotState::running) slot.state = SlotState::leftToLoop;
    release(shared, slot);
  }
  picture = DecodedPicture{};  // given back before giveUpSpareMemory sees the decode end
  --shared.running;
  --shared.pending;
  shared.changed.notify_all();
}

}  // namespace

uint64_t DecodeAhead::budgetFor(int32_t threads, uint64_t physicalBytes) {
  if (threads < 2) return 0;
  const int32_t workers = std::min(threads - 1, kMaxWorkersInBudget);
  const uint64_t budget = kBudgetPerWorker * static_cast<uint64_t>(workers);
  return physicalBytes == 0 ? budget : std::min(budget, physicalBytes / 4);
}

DecodeAhead::DecodeAhead(const DecodeAheadContext& ctx)
    : DecodeAhead(ctx, budgetFor(ctx.workers.threads(), physicalMemoryBytes())) {}

DecodeAhead::DecodeAhead(const DecodeAheadContext& ctx, uint64_t budget)
    : ctx_(ctx), shared_(std::make_shared<Shared>()) {
  shared_->budget = budget;
  registerSpareMemoryHolder(*this);
}

DecodeAhead::~DecodeAhead() {
  unregisterSpareMemoryHolder(*this);
  std::unique_lock<std::mutex> lock(shared_->mutex);
  for (const auto& slot : slots_) {
    if (slot->state == SlotState::queued) slot->state = SlotState::cancelled;
  }
  shared_->changed.wait(lock, [&] { return shared_->pending == 0; });
  // Given back now, not when a worker lets go of its last job.
  for (const auto& slot : slots_) {
    slot->picture = DecodedPicture{};
    slot->bytes = Buffer{};
  }
}

void DecodeAhead::giveUpSpareMemory() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  for (const auto& slot : slots_) {
    if (slot->state == SlotState::queued || slot->state == SlotState::ready) {
      release(*shared_, *slot);
      slot->picture = DecodedPicture{};
      slot->bytes = Buffer{};
      slot->state = SlotState::cancelled;
    } else if (slot->state == SlotState::running) {
      slot->state = SlotState::cancelled;  // its memory goes back when it ends
    }
  }
  shared_->changed.wait(lock, [&] { return shared_->running == 0; });
}

void DecodeAhead::lookAhead() {
  if (ctx_.workers.threads() < 2) return;
  bool hasCurrent = false;
  const std::vector<int32_t> wanted = wantedEntries(hasCurrent);
  std::unique_lock<std::mutex> lock(shared_->mutex);
  keepWantedSlots(wanted, hasCurrent);
  // Sizes first: whether the budget holds every waiting picture decides who decodes the nearest.
  const uint64_t waitingNeed = probeWaitingSlots(lock);
  // When the budget, not the workers, limits how far ahead decodes reach, the nearest waiting
  // entry is the loop's own: the loop decodes it when it gets there, in the memory a one-thread
  // run uses for its picture, while the workers decode the ones after it. Otherwise the loop
  // would wait for a worker with that memory unused, and one decode fewer would run at a time.
  const bool budgetBinds = shared_->reserved + waitingNeed > shared_->budget;
  const Slots fresh = queueWithinBudget(lock, budgetBinds);
  lock.unlock();
  submitDecodes(fresh);
}

bool DecodeAhead::isCurrent(const Slot& slot) const {
  const int32_t current = ctx_.pictures.listCursor;
  return current >= 0 && current < ctx_.pictures.count() && slot.entry == current;
}

std::vector<int32_t> DecodeAhead::wantedEntries(bool& hasCurrent) const {
  const int32_t ahead = std::min(kMaxAhead, ctx_.workers.threads() * kAheadPerThread);
  const PictureList& pictures = ctx_.pictures;
  std::vector<int32_t> wanted =
      predictChoices(ctx_.settings, ctx_.loop, pictures, ctx_.random, ahead);
  // The entry just chosen is taken next: its slot stays, and none is started for it.
  const int32_t current = pictures.listCursor;
  hasCurrent = current >= 0 && current < pictures.count();
  if (hasCurrent) wanted.insert(wanted.begin(), current);
  return wanted;
}

void DecodeAhead::keepWantedSlots(const std::vector<int32_t>& wanted, bool hasCurrent) {
  const PictureList& pictures = ctx_.pictures;
  Slots kept;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const int32_t entry = wanted[i];
    const TextView path = pictures.path(entry);
    auto same = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) {
      return s && s->entry == entry && s->path == path;
    });
    if (same != slots_.end()) {
      kept.push_back(std::move(*same));
    } else if (!(i == 0 && hasCurrent)) {
      auto slot = std::make_shared<Slot>();
      slot->entry = entry;
      slot->path = Text(path);
      kept.push_back(std::move(slot));
    }
  }
  // What is no longer expected is dropped, its memory given back (a running decode gives its
  // memory back when it ends).
  for (const auto& slot : slots_) {
    if (!slot) continue;
    if (slot->state != SlotState::running) {
      release(*shared_, *slot);
      slot->bytes = Buffer{};
    }
    slot->picture = DecodedPicture{};
    slot->state = SlotState::cancelled;
  }
  slots_ = std::move(kept);
}

uint64_t DecodeAhead::probeWaitingSlots(std::unique_lock<std::mutex>& lock) {
  const bool pinkAlpha = ctx_.settings.pinkAlpha;
  const PhotoOptions photo = photoOptions(ctx_.settings);
  uint64_t waitingNeed = 0;
  for (const auto& slot : slots_) {
    if (isCurrent(*slot)) continue;
    if (slot->state != SlotState::waiting) continue;
    if (slot->need == 0) {
      lock.unlock();
      const uint64_t need = probeNeed(ctx_.platform, slot->path, pinkAlpha, photo);
      lock.lock();
      if (need == 0) {
        slot->state = SlotState::leftToLoop;
        continue;
      }
      slot->need = need;
    }
    if (slot->need > shared_->budget) {  // larger than the whole budget: the loop decodes it
      slot->state = SlotState::leftToLoop;
      continue;
    }
    waitingNeed += slot->need;
  }
  return waitingNeed;
}

DecodeAhead::Slots DecodeAhead::queueWithinBudget(std::unique_lock<std::mutex>& lock,
                                                  bool loopDecodesNearest) {
  Slots fresh;
  bool loopsOwnLeft = !loopDecodesNearest;
  // Memory is promised nearest first, so a farther picture never holds what a nearer one needs.
  for (const auto& slot : slots_) {
    if (isCurrent(*slot)) continue;
    if (slot->state != SlotState::waiting) continue;
    if (!loopsOwnLeft) {
      loopsOwnLeft = true;
      continue;
    }
    if (shared_->reserved + slot->need > shared_->budget) break;
    // The file is read here, so that its buffer comes from and goes back to this thread's
    // memory rather than settling in a worker's.
    lock.unlock();
    const bool read = readFile(ctx_.platform, slot->path, slot->bytes, slot->fileClaim);
    lock.lock();
    if (!read) {
      slot->state = SlotState::leftToLoop;
      continue;
    }
    shared_->reserved += slot->need;
    slot->reserved = slot->need;
    slot->state = SlotState::queued;
    ++shared_->pending;
    fresh.push_back(slot);
  }
  return fresh;
}

void DecodeAhead::submitDecodes(const Slots& fresh) {
  Console& console = ctx_.console;
  const bool pinkAlpha = ctx_.settings.pinkAlpha;
  const PhotoOptions photo = photoOptions(ctx_.settings);
  for (const auto& slot : fresh) {
    std::shared_ptr<Shared> shared = shared_;
    if (!ctx_.workers.submit([&console, pinkAlpha, photo, shared, slot] {
          decodeSlot(console, pinkAlpha, photo, *shared, *slot);
        })) {
      std::lock_guard<std::mutex> relock(shared_->mutex);
      release(*shared_, *slot);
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
    // Decoding it here is sooner than waiting for a worker.
    slot->state = SlotState::cancelled;
    slot->bytes = Buffer{};
    release(*shared_, *slot);
    return false;
  }
  shared_->changed.wait(lock, [&] { return slot->state != SlotState::running; });
  const bool ready = slot->state == SlotState::ready;
  release(*shared_, *slot);
  slot->state = SlotState::cancelled;
  if (!ready) return false;
  picture = std::move(slot->picture);
  const uint64_t peak = slot->peak;
  lock.unlock();
  // Handed over only when the loop's own decode would have had its memory beside what the loop
  // holds now (the picture among it; the rest held ahead is given up first if need be), so that
  // memory decides every picture as it does with one thread.
  const uint64_t own = roundedBufferSize(picture.pixels.size());
  if (!memoryWouldFit(peak > own ? peak - own : 0)) {
    picture = DecodedPicture{};
    return false;
  }
  // What the loop's own decode of a picture with pixels leaves behind.
  ctx_.decoder.lastKitError = ReadError::none;
  ctx_.decoder.lastWidth = picture.width;
  ctx_.decoder.lastHeight = picture.height;
  return true;
}

}  // namespace kolamo
