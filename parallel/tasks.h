#pragma once

#include <cstddef>
#include <functional>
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

}  // namespace zelmor
