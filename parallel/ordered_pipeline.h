#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallel/tasks.h"

namespace zelmor {

// Makes pieces of work on up to `threads` threads, the calling one included:
// prepare(piece) fills them one after another until it returns false,
// format(piece) does each one's work, and write(piece) hands them on in the
// order they were prepared. Preparing and writing each stay in order by being
// done by one thread at a time, whichever is free (so write is not always
// called on the calling thread); every thread takes the most urgent work
// there is: writing the next piece (which frees its memory), then preparing
// one, then formatting one. Pieces live in a ring of two per thread and are
// used again, so memory stays bounded however long the input and a piece may
// keep its buffers from one use to the next.
// An exception of prepare, format or write stops the work (pieces already
// being formatted are finished, none is written after it) and reaches the
// caller once every thread has ended.
//
// make_in_order_phases(threads, pieces_per_thread, in_order(prepare, format,
// write), ...) runs phases of such work one after another on the same
// threads and the same ring of pieces, of the size given: a phase's first
// piece is prepared once every piece of the one before is written, and no
// thread is started or ended in between. A larger ring lets the other
// threads go on further while one is held up by a slow piece (or by the
// system), at the cost of the pieces' memory.
//
// Given StandbyThreads, the work also runs on those once they are let in
// (the ring is as large as for all the threads); once it ends, those still
// waiting are let in, to find it ended.
template <typename Prepare, typename Format, typename Write>
struct InOrder {
  Prepare prepare;
  Format format;
  Write write;
};

template <typename Prepare, typename Format, typename Write>
InOrder<std::decay_t<Prepare>, std::decay_t<Format>, std::decay_t<Write>> in_order(Prepare&& prepare,
                                                                                   Format&& format,
                                                                                   Write&& write) {
  return {std::forward<Prepare>(prepare), std::forward<Format>(format), std::forward<Write>(write)};
}

namespace ordered_detail {

// Calls use(phase i of the tuple).
template <std::size_t I = 0, typename Tuple, typename Use>
void on_phase(Tuple& phases, std::size_t i, Use&& use) {
  if constexpr (I < std::tuple_size_v<Tuple>) {
    if (i == I) {
      use(std::get<I>(phases));
    } else {
      on_phase<I + 1>(phases, i, use);
    }
  }
}

}  // namespace ordered_detail

template <typename Piece, typename... Prepare, typename... Format, typename... Write>
void make_in_order_phases(unsigned threads, unsigned pieces_per_thread, StandbyThreads* standby,
                          InOrder<Prepare, Format, Write>... phases) {
  constexpr std::size_t kPhases = sizeof...(phases);
  std::tuple<InOrder<Prepare, Format, Write>&...> all(phases...);
  threads = std::max(threads, 1u);  // the calling thread works from the start
  const unsigned held_back = standby ? standby->count() : 0;
  if (threads + held_back <= 1) {
    Piece piece;
    for (std::size_t p = 0; p < kPhases; ++p) {
      ordered_detail::on_phase(all, p, [&piece](auto& phase) {
        while (phase.prepare(piece)) {
          phase.format(piece);
          phase.write(piece);
        }
      });
    }
    return;
  }
  std::vector<Piece> ring(std::size_t{std::max(pieces_per_thread, 1u)} * (threads + held_back));
  std::vector<char> done(ring.size(), 0);  // formatted; guarded by mutex
  const auto index = [&ring](std::size_t n) { return n % ring.size(); };
  std::mutex mutex;
  std::condition_variable changed;
  // All guarded by mutex. Pieces [written, prepared) are in the ring; those
  // before `taken` are formatted or being formatted.
  std::size_t prepared = 0;
  std::size_t taken = 0;
  std::size_t written = 0;
  bool preparing = false;
  bool writing = false;
  bool all_prepared = false;
  std::size_t phase = 0;
  std::exception_ptr error;

  const auto can_write = [&] { return !writing && written < prepared && done[index(written)]; };
  const auto can_prepare = [&] { return !preparing && !all_prepared && prepared - written < ring.size(); };
  const auto can_format = [&] { return taken < prepared; };
  // Run with the mutex held: does one task, with the mutex released while
  // it works. A thread that takes a task while more are waiting wakes one
  // more thread, so that idle threads are woken one at a time as work comes.
  const auto do_one_task = [&](std::unique_lock<std::mutex>& lock) {
    const auto wake_another_if_needed = [&] {
      if (can_write() || can_prepare() || can_format()) changed.notify_one();
    };
    // A phase ends only once all its pieces are written, so the phase of the
    // task taken now holds until the task is done.
    const std::size_t now = phase;
    std::exception_ptr failure;
    if (can_write()) {
      writing = true;
      Piece& piece = ring[index(written)];
      wake_another_if_needed();
      lock.unlock();
      try {
        ordered_detail::on_phase(all, now, [&piece](auto& stage) { stage.write(piece); });
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      writing = false;
      ++written;
    } else if (can_prepare()) {
      preparing = true;
      const std::size_t at = index(prepared);
      done[at] = 0;
      wake_another_if_needed();
      lock.unlock();
      bool more = false;
      try {
        ordered_detail::on_phase(all, now, [&](auto& stage) { more = stage.prepare(ring[at]); });
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      preparing = false;
      if (more) {
        ++prepared;
      } else {
        all_prepared = true;
      }
    } else {
      const std::size_t at = index(taken++);
      wake_another_if_needed();
      lock.unlock();
      try {
        ordered_detail::on_phase(all, now, [&](auto& stage) { stage.format(ring[at]); });
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      done[at] = 1;
    }
    if (failure && !error) error = failure;
  };
  const auto work = [&] {
    std::unique_lock lock(mutex);
    while (!error) {
      if (all_prepared && written == prepared) {
        if (phase + 1 == kPhases) break;
        ++phase;  // on the same threads and pieces
        all_prepared = false;
        continue;
      }
      if (can_write() || can_prepare() || can_format()) {
        do_one_task(lock);
      } else {
        changed.wait(lock);
      }
    }
    changed.notify_all();  // the end, for everyone
    if (standby) standby->let_all_in();
  };

  // A helper that cannot be started leaves its share to the others; work
  // itself throws nothing. The standby threads come last, so that a standby
  // task that runs on the calling thread finds the work ended.
  run_tasks(threads + held_back, [&](std::size_t i) {
    if (i >= threads) standby->wait(static_cast<unsigned>(i - threads));
    work();
  });
  if (error) std::rethrow_exception(error);
}

template <typename Piece, typename... Prepare, typename... Format, typename... Write>
void make_in_order_phases(unsigned threads, unsigned pieces_per_thread,
                          InOrder<Prepare, Format, Write>... phases) {
  make_in_order_phases<Piece>(threads, pieces_per_thread, nullptr, std::move(phases)...);
}

template <typename Piece, typename Prepare, typename Format, typename Write>
void make_in_order(unsigned threads, Prepare&& prepare, Format&& format, Write&& write) {
  // The callables themselves, not copies, for lvalues.
  make_in_order_phases<Piece>(
      threads, 2,
      InOrder<Prepare, Format, Write>{std::forward<Prepare>(prepare), std::forward<Format>(format),
                                      std::forward<Write>(write)});
}

}  // namespace zelmor
