// SPDX-License-Identifier: Apache-2.0
#include "image/parallel_for.h"
#include "image/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using image::parallelFor;
using image::WorkerPool;

TEST(WorkerPool, EveryItemRunsOnceAndLoopsAfterTheFirstStartNoThread) {
  const struct {
    int count, threads;
  } cases[] = {{0, 4}, {1, 4}, {7, 3}, {1000, 8}, {1000, 1}, {3, 0}};
  const auto each = [](int count, int threads) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    parallelFor(count, threads, [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
    for (int i = 0; i < count; ++i)
      if (runs[static_cast<std::size_t>(i)] != 1)
        return "item " + std::to_string(i) + " ran " +
               std::to_string(runs[static_cast<std::size_t>(i)].load()) + " times";
    return std::string();
  };
  for (const auto &c : cases)
    EXPECT_EQ(each(c.count, c.threads), "") << c.count << " items on " << c.threads;
  // A loop inside a loop's items, on the same pool.
  std::vector<std::atomic<int>> runs(64);
  parallelFor(8, 4, [&](int i) {
    parallelFor(8, 4, [&](int j) {
      ++runs[std::size_t{8} * static_cast<std::size_t>(i) + static_cast<std::size_t>(j)];
    });
  });
  for (const std::atomic<int> &r : runs)
    EXPECT_EQ(r, 1);
  // Loops of at most eight threads, over and over, after one: the pool starts no further thread.
  parallelFor(64, 8, [](int) {});
  const std::size_t started = WorkerPool::shared().threadsStarted();
  for (int frame = 0; frame < 50; ++frame)
    parallelFor(64, 1 + frame % 8, [](int) {});
  EXPECT_EQ(WorkerPool::shared().threadsStarted(), started);
}

TEST(WorkerPool, HelpersRunItemsBesideTheCaller) {
  // Each of the four items waits until all four have started: only four threads at once end it
  // (the caller alone would wait for ever; ctest's timeout ends such a run).
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  parallelFor(4, 4, [&](int) {
    std::unique_lock<std::mutex> lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return entered == 4; });
  });
  EXPECT_EQ(entered, 4);
}
