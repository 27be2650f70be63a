/*
 * Checks run_tasks, the ordered pipeline and StandbyThreads by running them with small counted
 * workloads and comparing what came out with what the piece numbers predict. The pipeline tests
 * pass lambdas for preparing, formatting and writing a piece: preparing numbers the pieces from a
 * counter, formatting does uneven or failing work, and writing records the order. Counters touched
 * only while preparing or writing are plain variables, so the tests rely on the pipeline not
 * overlapping calls of those stages, while state shared with formatting is atomic or under a
 * mutex. Loops over thread counts repeat the same expectations with and without concurrency.
 */
#include "parallel/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "parallel/ordered_pipeline.h"

namespace zelmor {
namespace {

// Starts threads until `allowed` have been started, then fails as a system
// out of threads does.
ThreadStarter starter_allowing(int allowed) {
  // The count lives behind a shared_ptr because std::function copies the lambda it holds, and all
  // copies must draw on one allowance. A plain int is enough, as run_tasks calls the starter from
  // the calling thread alone.
  auto started = std::make_shared<int>(0);
  return [started, allowed](std::function<void()> work) {
    if ((*started)++ >= allowed)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::jthread(std::move(work));
  };
}

TEST(RunTasks, EveryTaskRunsOnceWhateverThreadsStart) {
  // Eight tasks want seven threads. With 3 allowed, tasks 1 to 3 get threads and tasks 4 to 7 fall
  // back to the caller; 0 puts everything on the caller and 100 refuses nothing.
  for (int allowed : {0, 1, 3, 100}) {
    std::vector<std::atomic<int>> runs(8);
    run_tasks(
        runs.size(), [&](std::size_t i) { ++runs[i]; }, starter_allowing(allowed));
    for (std::size_t i = 0; i < runs.size(); ++i)
      EXPECT_EQ(runs[i], 1) << "task " << i << ", " << allowed << " threads";
  }
}

TEST(RunTasks, AWorkersExceptionReachesTheCaller) {
  // With 0 all tasks run on the caller, with 7 each task but the first has its own thread; the
  // exception must come out the same both ways.
  for (int allowed : {0, 7}) {
    std::atomic<int> ran = 0;
    try {
      run_tasks(
          8,
          [&](std::size_t i) {
            ++ran;
            // Tasks 5 and 6 throw different types, so the catch clause below tells which one was
            // rethrown. If task 6 won, its runtime_error would escape the handler and fail the
            // test.
            if (i == 5) throw std::bad_alloc();
            if (i == 6) throw std::runtime_error("later task");
          },
          starter_allowing(allowed));
      ADD_FAILURE() << "no exception";
    } catch (const std::bad_alloc&) {
      // the lowest-numbered task's exception
    }
    EXPECT_EQ(ran, 8) << "the other tasks still ran";
  }
}

TEST(OrderedPipeline, WritesInOrderOfPreparing) {
  for (unsigned threads : {1u, 2u, 5u}) {
    int next = 0;
    std::vector<int> written;
    make_in_order<std::vector<int>>(
        threads,
        [&](std::vector<int>& piece) {
          if (next == 500) return false;
          // assign drops what an earlier use of the piece left in it, so its size starts from 1
          // again.
          piece.assign(1, next++);
          return true;
        },
        [](std::vector<int>& piece) {
          for (int i = 0; i < piece[0] % 7; ++i) piece.push_back(piece[0]);  // uneven work
        },
        [&](std::vector<int>& piece) { written.push_back(piece[0] * 10 + static_cast<int>(piece.size())); });
    ASSERT_EQ(written.size(), 500u) << threads << " threads";
    for (int i = 0; i < 500; ++i) EXPECT_EQ(written[static_cast<std::size_t>(i)], i * 10 + 1 + i % 7);
  }
}

TEST(OrderedPipeline, AnExceptionInAnyStageStopsTheWork) {
  for (const std::string stage : {"prepare", "format", "write"}) {
    for (unsigned threads : {1u, 4u}) {
      int next = 0;
      int writes = 0;
      const auto fail_at = [&](const char* here, int piece) {
        // The comparison is between a std::string and a C string, so it compares text. Just one
        // stage fails per round, and just at piece 40.
        if (stage == here && piece == 40) throw std::runtime_error(here);
      };
      EXPECT_THROW(make_in_order<int>(
                       threads,
                       [&](int& piece) {
                         // The counter is not advanced yet, so here it is the number of the piece
                         // about to be prepared.
                         fail_at("prepare", next);
                         piece = next++;
                         // Tested after the increment: pieces 0 to 999 are accepted and the call
                         // that sets 1000 ends the input. The failure at 40 comes long before
                         // that.
                         return next <= 1000;
                       },
                       [&](int& piece) { fail_at("format", piece); },
                       [&](int& piece) {
                         fail_at("write", piece);
                         ++writes;
                       }),
                   std::runtime_error)
          << stage << ", " << threads << " threads";
      // Pieces 0 to 39 come before the failing one, so 40 writes is the most that order allows.
      // Fewer are fine, since work may stop before all of them are written.
      EXPECT_LE(writes, 40) << "nothing written after the failing piece";
    }
  }
}

// The second phase starts only once the first is written whole, writes in
// its own order after it, and reuses the same pieces; a failure in the first
// phase leaves the second undone.
TEST(OrderedPipeline, PhasesRunOneAfterAnotherOnTheSamePieces) {
  for (unsigned threads : {1u, 2u, 5u}) {
    std::vector<int> written;
    int next = 0;
    std::size_t written_when_second_began = 0;
    std::atomic<int> fresh_pieces_in_second = 0;
    // Gives neighbouring pieces different amounts of work, from 0 to 6 extra elements, so that
    // with several threads they tend to finish out of order.
    const auto uneven = [](std::vector<int>& piece) {
      for (int i = 0; i < piece[0] % 7; ++i) piece.push_back(piece[0]);
    };
    make_in_order_phases<std::vector<int>>(
        threads, 3,
        in_order(
            [&](std::vector<int>& piece) {
              // Leaves the counter at 300, which is where the second phase takes over its
              // numbering.
              if (next == 300) return false;
              piece.assign(1, next++);
              return true;
            },
            uneven, [&](std::vector<int>& piece) { written.push_back(piece[0]); }),
        in_order(
            [&](std::vector<int>& piece) {
              // True just for the second phase's first call, before it advances the counter. Any
              // first-phase write still outstanding then would show as a size below 300.
              if (next == 300) written_when_second_began = written.size();
              if (next == 600) return false;
              // A piece used in the first phase holds at least its own number, so an empty one
              // must be newly made. The check has to come before assign, which fills the piece.
              if (piece.empty()) ++fresh_pieces_in_second;
              piece.assign(1, next++);
              return true;
            },
            uneven, [&](std::vector<int>& piece) { written.push_back(piece[0]); }));
    SCOPED_TRACE(std::to_string(threads) + " threads");
    EXPECT_EQ(written_when_second_began, 300u);
    EXPECT_EQ(fresh_pieces_in_second, 0) << "every piece was used in the first phase";
    ASSERT_EQ(written.size(), 600u);
    for (int i = 0; i < 600; ++i) EXPECT_EQ(written[static_cast<std::size_t>(i)], i);
  }
  // The failing case: piece 40 of the first phase throws while being formatted, and the flag shows
  // whether the second phase's preparing was ever called.
  for (unsigned threads : {1u, 4u}) {
    bool second_began = false;
    int next = 0;
    EXPECT_THROW(make_in_order_phases<int>(threads, 2,
                                           in_order(
                                               [&](int& piece) {
                                                 piece = next++;
                                                 return next <= 100;
                                               },
                                               [](int& piece) {
                                                 if (piece == 40) throw std::runtime_error("first phase");
                                               },
                                               [](int&) {}),
                                           in_order(
                                               [&](int&) {
                                                 second_began = true;
                                                 return false;
                                               },
                                               [](int&) {}, [](int&) {})),
                 std::runtime_error);
    EXPECT_FALSE(second_began) << threads << " threads";
  }
}

// Standby threads take no work until let in, then work beside the others;
// the order of the writes holds throughout.
TEST(OrderedPipeline, StandbyThreadsWorkOnlyOnceLetIn) {
  StandbyThreads standby(2);
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::thread::id> before;  // the threads that worked before the let-in
  bool let_in = false;
  bool later_formatted = false;
  bool standby_helped = false;
  int next = 0;
  std::vector<int> written;
  // Each stage calls this first, so each thread that does any work is recorded. The notification
  // wakes the wait at piece 0 as soon as a second thread shows up.
  const auto note = [&] {
    std::lock_guard lock(mutex);
    if (!let_in) before.insert(std::this_thread::get_id());
    changed.notify_all();
  };
  make_in_order_phases<int>(1, 2, &standby,
                            in_order(
                                [&](int& piece) {
                                  note();
                                  // Tested before the increment, so the let-in happens while piece
                                  // 20 is being prepared, ahead of pieces 22 and 23 that need the
                                  // second thread.
                                  if (next == 20) {  // past the ring's first round
                                    {
                                      std::lock_guard lock(mutex);
                                      // Set before the standby thread is released: in the other
                                      // order that thread could reach note() first and be counted
                                      // as having worked too early.
                                      let_in = true;
                                    }
                                    // Lets in one of the two standby threads. The other stays held
                                    // back to the end, and the call must still return.
                                    standby.let_in(1);
                                  }
                                  piece = next++;
                                  return next <= 200;
                                },
                                [&](int& piece) {
                                  note();
                                  // Taken after note() has released the same mutex, which is not
                                  // recursive. The waits below give it up while sleeping, so other
                                  // threads can get through note().
                                  std::unique_lock lock(mutex);
                                  // When all is well no second thread comes, and this waits out
                                  // its full 100 ms.
                                  if (piece == 0) {
                                    // Time for a standby thread let in too early to take one
                                    // of the pieces prepared meanwhile.
                                    changed.wait_for(lock, std::chrono::milliseconds(100),
                                                     [&] { return before.size() > 1; });
                                  } else if (piece == 23) {
                                    later_formatted = true;
                                    changed.notify_all();
                                  } else if (piece == 22) {
                                    // Only another thread can format piece 23 meanwhile.
                                    standby_helped = changed.wait_for(lock, std::chrono::seconds(20),
                                                                      [&] { return later_formatted; });
                                  }
                                },
                                [&](int& piece) {
                                  note();
                                  written.push_back(piece);
                                }));
  EXPECT_EQ(before.size(), 1u) << "only the one thread worked before the let-in";
  EXPECT_TRUE(standby_helped) << "a standby thread took work once let in";
  ASSERT_EQ(written.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(written[static_cast<std::size_t>(i)], i);
}

// Standby threads never let in hold nothing up: the work ends, or its
// failure reaches the caller, once the others are done.
TEST(OrderedPipeline, StandbyThreadsNeverLetInHoldNothingUp) {
  // No call lets the three standby threads in, so the two ordinary threads do all the work, once
  // to a normal end and once to an exception.
  for (bool fail : {false, true}) {
    StandbyThreads standby(3);
    int next = 0;
    int writes = 0;
    const auto run = [&] {
      make_in_order_phases<int>(2, 2, &standby,
                                in_order(
                                    [&](int& piece) {
                                      piece = next++;
                                      return next <= 100;
                                    },
                                    [&](int& piece) {
                                      if (fail && piece == 40) throw std::runtime_error("format");
                                    },
                                    [&](int&) { ++writes; }));
    };
    if (fail) {
      EXPECT_THROW(run(), std::runtime_error);
      // Piece 40 fails in formatting, so at most pieces 0 to 39 are written.
      EXPECT_LE(writes, 40);
    } else {
      run();
      EXPECT_EQ(writes, 100);
    }
  }
}

}  // namespace
}  // namespace zelmor
