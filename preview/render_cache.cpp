// SPDX-License-Identifier: Apache-2.0
#include "preview/render_cache.h"

#include <utility>

namespace preview {

// Lends idle renders out and takes them back, with ownership moving each way and one mutex
// guarding the queue. take() searches from the newest end; give() trims large buffers, appends,
// and drops the front when the queue is over its limit.
std::unique_ptr<RenderCache::Kept> RenderCache::take(const scene::Scene &described) {
  std::deque<std::unique_ptr<Kept>> dropped; // destroyed outside the lock
  const std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = idle_.rbegin(); it != idle_.rend(); ++it)
    if ((*it)->prepared.builder->sameNetwork(described)) {
      std::unique_ptr<Kept> found = std::move(*it);
      // A reverse iterator's base() lies one past its element, so stepping on first gives the
      // forward iterator to the element itself.
      idle_.erase(std::next(it).base());
      return found;
    }
  dropped.swap(idle_);
  return nullptr;
}

void RenderCache::give(std::unique_ptr<Kept> render) {
  // Swapping with an empty vector frees the memory, which clear() would not.
  if (render->pixels.size() > kKeptBytes)
    std::vector<unsigned char>().swap(render->pixels);
  if (render->values.size() * sizeof(float) > kKeptBytes)
    std::vector<float>().swap(render->values);
  std::unique_ptr<Kept> oldest; // destroyed outside the lock
  const std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(render));
  if (idle_.size() > count_) {
    oldest = std::move(idle_.front());
    idle_.pop_front();
  }
}

std::size_t RenderCache::idle() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

} // namespace preview
