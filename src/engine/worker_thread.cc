#include "engine/worker_thread.h"

#include <sys/mman.h>
#include <unistd.h>

namespace zelk {
namespace {

std::size_t page_size() {
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

bool WorkerThread::start(void (*body)(void*), void* context) {
#if defined(__EMSCRIPTEN__)
  // The WebAssembly build has no threads: a run that asks for some goes on
  // alone, as it does wherever threads cannot be had.
  (void)body;
  (void)context;
  return false;
#else
  if (running_) return false;
  const std::size_t guard = page_size();
  void* mapped = mmap(nullptr, guard + kStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return false;
  // The stack grows down: an overflow meets the guard page and faults
  // instead of writing over another mapping.
  (void)mprotect(mapped, guard, PROT_NONE);
  body_ = body;
  context_ = context;
  pthread_attr_t attributes;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstack(&attributes, static_cast<char*>(mapped) + guard, kStackSize) == 0 &&
              pthread_create(&thread_, &attributes, &WorkerThread::run, this) == 0;
    (void)pthread_attr_destroy(&attributes);
  }
  if (!started) {
    (void)munmap(mapped, guard + kStackSize);
    return false;
  }
  stack_ = mapped;
  running_ = true;
  return true;
#endif
}

void WorkerThread::join() {
  if (!running_) return;
  (void)pthread_join(thread_, nullptr);
  (void)munmap(stack_, page_size() + kStackSize);
  stack_ = nullptr;
  running_ = false;
}

void* WorkerThread::run(void* self) {
  auto* t = static_cast<WorkerThread*>(self);
  t->body_(t->context_);
  return nullptr;
}

}  // namespace zelk
