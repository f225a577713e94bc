// SPDX-License-Identifier: Apache-2.0
#pragma once

// A loop over items on several threads, for the image code's parallel work.

#include "image/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace image {

/// The threads that a setting of `requested` threads means, wherever the tools take one: itself
/// when positive, else (0: all cores) the machine's hardware threads, at least 1.
inline int threadsFor(int requested) {
  return requested > 0 ? requested
                       : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

/// Runs body(i) for i = 0..count-1 on up to `threads` threads (threadsFor: 0 = all cores): the
/// calling thread and helpers of the process's WorkerPool, items taken in turn; returns when all
/// are done. When no helper is free or can be started the calling thread does all.
template <class Body> void parallelFor(int count, int threads, const Body &body) {
  threads = std::max(1, std::min(threadsFor(threads), count));
  std::atomic<int> next{0};
  const std::function<void()> work = [&] {
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
      body(i);
  };
  if (threads == 1)
    work();
  else
    WorkerPool::shared().run(threads - 1, work);
}

} // namespace image
