// A thread for the parallel run, on a stack that it maps for itself and
// unmaps when the thread is joined.
//
// A thread of the C library keeps its stack cached for a later thread once
// it is joined, so that the memory stays taken. When threads or memory run
// short and the run goes on alone, the run alone must have what one thread
// would have had, and so the stacks are given back at the join. They are
// also far smaller than the default (a worker needs a few KiB of stack: its
// scanner, parser and buffers are on the heap), which lets more workers
// start under a limit of the address space.
#ifndef ZELK_ENGINE_WORKER_THREAD_H_
#define ZELK_ENGINE_WORKER_THREAD_H_

#include <pthread.h>

#include <cstddef>

namespace zelk {

class WorkerThread {
 public:
  static constexpr std::size_t kStackSize = std::size_t{1} << 20;

  WorkerThread() = default;
  ~WorkerThread() { join(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs `body(context)` on a new thread; false when the thread or its
  // stack cannot be had. At most one thread at a time.
  bool start(void (*body)(void*), void* context);
  // Waits for the thread to end and unmaps its stack; nothing when none runs.
  void join();

 private:
  static void* run(void* self);

  pthread_t thread_{};
  void* stack_ = nullptr;  // kStackSize bytes and a guard page below them
  bool running_ = false;
  void (*body_)(void*) = nullptr;
  void* context_ = nullptr;
};

}  // namespace zelk

#endif  // ZELK_ENGINE_WORKER_THREAD_H_
