// SPDX-License-Identifier: Apache-2.0
#include "preview/render_slots.h"

#include <chrono>

namespace preview {

// Counts free slots under a mutex; acquire() waits for one and release() returns it.
RenderSlots::RenderSlots(int count) : free_(count) {}

bool RenderSlots::acquire(const std::function<bool()> &abandoned) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (free_ == 0) {
    freed_.wait_for(lock, std::chrono::milliseconds(10));
    // The timeout lets `abandoned` be asked even when nothing is released. A slot freed meanwhile
    // wins over giving up.
    if (free_ == 0 && abandoned && abandoned())
      return false;
  }
  --free_;
  return true;
}

void RenderSlots::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++free_;
  }
  freed_.notify_one();
}

} // namespace preview
