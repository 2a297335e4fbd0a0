// Threads that take work off the main thread: background jobs (decoding ahead) and loops split
// into parts (resampling in bands). With one thread nothing runs beside the caller.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kolamo {

// The thread count asked for by KOLAMO_THREADS (a positive decimal number, at most
// kMaxThreads), else the machine's processor count; never below 1. `variable` is the value of
// the environment variable, null when it is not set.
inline constexpr int32_t kMaxThreads = 256;
int32_t threadCountFrom(const char* variable, uint32_t processors);

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Starts threads - 1 workers beside the caller (none for 1). A pool that cannot start a
  // thread runs with those it has.
  void start(int32_t threads);
  // The caller's thread and the workers.
  int32_t threads() const { return static_cast<int32_t>(workers_.size()) + 1; }

  // Queues a job for a worker; false when there are no workers (the caller then does the work
  // itself, or not at all).
  bool submit(std::function<void()> job);

  // Runs part(0) .. part(parts - 1) on the caller and the workers and returns when all have
  // ended. The caller takes parts too, so the loop ends even while every worker is busy.
  void forEachPart(int32_t parts, const std::function<void(int32_t)>& part);

 private:
  void work();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
};

}  // namespace kolamo
