// SPDX-License-Identifier: Apache-2.0
#pragma once

// The preview's bound on renders at once.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace preview {

/// A bounded number of renders at once: each takes a slot for its duration, and a request that
/// finds them all taken waits for one, or gives up when it is no longer wanted.
class RenderSlots {
public:
  explicit RenderSlots(int count);

  /// Takes a slot, waiting while all are taken; asks `abandoned` every few milliseconds meanwhile
  /// and returns false without a slot once it answers true.
  bool acquire(const std::function<bool()> &abandoned);
  /// Gives back a slot acquire() took.
  void release();

  /// A slot held for a scope.
  class Held {
  public:
    explicit Held(RenderSlots &slots) : slots_(slots) {}
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held() { slots_.release(); }

  private:
    RenderSlots &slots_;
  };

private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

} // namespace preview
