/*
 * Runs jobs on a fixed set of threads that share one queue, guarded by mutex_ and announced
 * through wake_. Background jobs join at the back, while the helpers of a split loop go to the
 * front, and workers take from the front. The calling thread works through its own loop as well,
 * then waits for parts still running elsewhere. Destruction lets the workers empty the queue
 * before joining them.
 */
#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/platform.h"

namespace kolamo {

int32_t threadCountFrom(const char* variable, uint32_t processors) {
  if (variable != nullptr) {
    int32_t value = 0;
    const char* end = variable + std::strlen(variable);
    const auto [ptr, ec] = std::from_chars(variable, end, value);
    // The whole text must be a number: "8x", "0" and "99999999999" fall through to the processor
    // count, while "1000" gives 256.
    if (ec == std::errc{} && ptr == end && value >= 1) return std::min(value, kMaxThreads);
  }
  if (processors < 1) return 1;
  return static_cast<int32_t>(std::min<uint32_t>(processors, kMaxThreads));
}

int32_t Platform::threadsWanted() {
  return threadCountFrom(std::getenv("KOLAMO_THREADS"), std::thread::hardware_concurrency());
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so a worker cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::start(int32_t threads) {
  if (threads > 1) returnLargeBlocksWhenFreed();
  // Counts from the workers already there: with one running, start(4) adds two.
  for (int32_t i = static_cast<int32_t>(workers_.size()) + 1; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      return;
    }
  }
}

bool WorkerPool::submit(std::function<void()> job) {
  if (workers_.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::work() {
  keepSignalsFromThisThread();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // An empty queue here means stopping_ is set; jobs still queued at that point are run first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

namespace {

// The parts of one forEachPart call; helpers that start after the caller has finished find
// nothing left to take and only drop their reference.
struct Parts {
  const std::function<void(int32_t)>* part = nullptr;
  int32_t count = 0;
  std::atomic<int32_t> next{0};
  std::atomic<int32_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;

  void run() {
    // `part` points into the caller's frame. It is used only after an index below count is taken,
    // and the caller cannot return before that part is done.
    for (int32_t i; (i = next.fetch_add(1)) < count;) {
      (*part)(i);
      if (done.fetch_add(1) + 1 == count) {
        // Without the lock, the notice could fall between the caller's check of `done` and its
        // sleep, and be lost.
        std::lock_guard<std::mutex> lock(mutex);
        finished.notify_all();
      }
    }
  }
};

}  // namespace

void WorkerPool::forEachPart(int32_t parts, const std::function<void(int32_t)>& part) {
  if (parts <= 0) return;
  if (workers_.empty() || parts == 1) {
    for (int32_t i = 0; i < parts; ++i) part(i);
    return;
  }
  auto shared = std::make_shared<Parts>();
  shared->part = &part;
  shared->count = parts;
  // The caller is one of the runners, so 3 parts need at most 2 helpers.
  const size_t helpers = std::min(workers_.size(), static_cast<size_t>(parts - 1));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ahead of queued background jobs: the caller waits for these.
    for (size_t i = 0; i < helpers; ++i) jobs_.push_front([shared] { shared->run(); });
  }
  wake_.notify_all();
  shared->run();
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->finished.wait(lock, [&] { return shared->done.load() == parts; });
}

}  // namespace kolamo
