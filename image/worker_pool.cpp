// SPDX-License-Identifier: Apache-2.0
#include "image/worker_pool.h"

#include <system_error>
#include <thread>

namespace image {

/// A call of run(): its work, and the helpers running it.
struct WorkerPool::Job {
  const std::function<void()> *work = nullptr;
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
  bool closed = false; ///< the caller has done its part: no helper starts it now
};

namespace {

/// The most threads the pool starts (the renderer's --threads at most).
constexpr std::size_t kMaxThreads = 1024;

} // namespace

WorkerPool &WorkerPool::shared() {
  // Never destroyed: its threads wait for work until the process ends.
  static WorkerPool *const pool = new WorkerPool();
  return *pool;
}

std::size_t WorkerPool::threadsStarted() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

void WorkerPool::run(int helpers, const std::function<void()> &work) {
  const auto job = std::make_shared<Job>();
  job->work = &work;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (int h = 0; h < helpers; ++h)
      offers_.push_back(job);
    // As many threads as the most helpers a call has asked for: calls at once share them (an
    // offer a busy thread has not come to is done by its caller meanwhile).
    while (started_ < static_cast<std::size_t>(helpers) && started_ < kMaxThreads) {
      try {
        std::thread(&WorkerPool::serve, this).detach();
      } catch (const std::system_error &) {
        break; // no thread to spare: the caller does the work
      }
      ++started_;
    }
  }
  wake_.notify_all();
  work();
  std::unique_lock<std::mutex> lock(job->mutex);
  job->closed = true;
  job->finished.wait(lock, [&] { return job->running == 0; });
}

void WorkerPool::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !offers_.empty(); });
    const std::shared_ptr<Job> job = std::move(offers_.front());
    offers_.pop_front();
    lock.unlock();
    bool take = false;
    {
      const std::lock_guard<std::mutex> jobLock(job->mutex);
      take = !job->closed;
      if (take)
        ++job->running;
    }
    if (take) {
      (*job->work)();
      const std::lock_guard<std::mutex> jobLock(job->mutex);
      if (--job->running == 0)
        job->finished.notify_all();
    }
    lock.lock();
  }
}

} // namespace image
