/*
 * Counts usable CPUs, runs numbered tasks on threads with the caller as fallback, and releases
 * held-back threads by turn. In run_tasks exceptions are caught per task and rethrown after the
 * joins. StandbyThreads compares each turn with a counter under its mutex.
 */
#include "parallel/tasks.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace zelmor {

unsigned available_threads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // hardware_concurrency may return 0 when it cannot tell.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

void run_tasks(std::size_t count, const std::function<void(std::size_t)>& task) {
  run_tasks(count, task, [](std::function<void()> work) { return std::jthread(std::move(work)); });
}

void run_tasks(std::size_t count, const std::function<void(std::size_t)>& task, const ThreadStarter& start) {
  // Without this, count - 1 below would wrap around.
  if (count == 0) return;
  std::vector<std::exception_ptr> errors(count);
  const auto run = [&](std::size_t i) {
    try {
      task(i);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  std::vector<std::size_t> not_started;
  // Reserved up front so that push_back in the catch block cannot throw.
  not_started.reserve(count - 1);
  {
    // Declared after `errors` and `not_started`: the threads are joined when
    // this scope ends, before anything they write to goes away.
    std::vector<std::jthread> threads;
    threads.reserve(count - 1);
    for (std::size_t i = 1; i < count; ++i) {
      try {
        threads.push_back(start([&run, i] { run(i); }));
      } catch (...) {
        not_started.push_back(i);
      }
    }
    run(0);
    for (std::size_t i : not_started) run(i);
  }
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

void StandbyThreads::let_in(unsigned more) {
  {
    std::lock_guard lock(mutex_);
    if (let_in_ == count_) return;
    // Taking the minimum first avoids overflow: with 2 of 3 in, asking for 5 adds 1.
    let_in_ += std::min(more, count_ - let_in_);
  }
  changed_.notify_all();
}

void StandbyThreads::wait(unsigned turn) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return turn < let_in_; });
}

}  // namespace zelmor
