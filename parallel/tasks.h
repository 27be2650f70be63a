#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace zelmor {

// The CPUs this process may run on (its affinity mask), at least 1: the
// number of threads the scan and the report use unless told otherwise.
unsigned available_threads();

// Starts a thread that runs `work`; throws std::system_error (or bad_alloc)
// when the thread cannot be started. Tests pass one that fails.
using ThreadStarter = std::function<std::jthread(std::function<void()> work)>;

// Runs task(i) for every i in [0, count), each on a thread of its own except
// task 0, which runs on the calling thread. A task whose thread cannot be
// started runs on the calling thread once task 0 is done, so every task runs
// exactly once whatever the system grants. Returns when all have ended; if
// any threw, the exception of the lowest-numbered one is rethrown here.
void run_tasks(std::size_t count, const std::function<void(std::size_t)>& task);
void run_tasks(std::size_t count, const std::function<void(std::size_t)>& task, const ThreadStarter& start);

// Threads of a pool held back while other work keeps the cores busy, let
// in as that work ends and its cores come free. Any thread may let them in;
// each is let in once, in turn.
class StandbyThreads {
 public:
  explicit StandbyThreads(unsigned count) : count_(count) {}
  StandbyThreads(const StandbyThreads&) = delete;
  StandbyThreads& operator=(const StandbyThreads&) = delete;

  unsigned count() const { return count_; }
  // Lets `more` of them in (those left, at most).
  void let_in(unsigned more);
  void let_all_in() { let_in(count_); }
  // Standby thread `turn` (0 for the first) waits until it is let in.
  void wait(unsigned turn);

 private:
  const unsigned count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned let_in_ = 0;  // guarded by mutex_
};

}  // namespace zelmor
