// SPDX-License-Identifier: Apache-2.0
#pragma once

// The threads parallelFor shares its loops with: started once and kept, so that a loop run frame
// after frame (a sequence's lookups, its plates' decoding) starts no thread of its own.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace image {

/// A process's pool of helper threads. run() hands a piece of work to up to a number of them and
/// does it on the calling thread too: the work is a loop that takes its items from a shared
/// counter, so it ends when every taker has found the items gone, however many helpers joined.
/// Threads are started as a call asks for more helpers than the pool has, and are never stopped;
/// any thread, a helper included, may call run() at any time (a helper's nested call cannot wait on
/// itself: the caller does the work that no helper takes).
class WorkerPool {
public:
  /// The process's pool, made on first use and kept until the process ends.
  static WorkerPool &shared();

  /// Runs `work` on the calling thread and on up to `helpers` of the pool's threads as they come
  /// to it (starting threads until the pool has `helpers`); returns when the calling thread's run
  /// has returned and every helper that began one has finished it. A helper that comes to the
  /// work after that does not run it.
  void run(int helpers, const std::function<void()> &work);

  /// Threads the pool has started so far.
  std::size_t threadsStarted();

private:
  struct Job;
  WorkerPool() = default;
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> offers_; ///< one per helper asked for
  std::size_t started_ = 0;
};

} // namespace image
