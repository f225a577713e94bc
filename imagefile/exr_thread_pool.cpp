// SPDX-License-Identifier: Apache-2.0
#include "imagefile/exr_thread_pool.h"

#include "image/parallel_for.h"

#include <ImfThreading.h>

namespace imagefile {

int exrThreadPool() {
  // A function-local static: the first caller sizes the pool, every other waits until it has.
  static const int size = [] {
    const int n = image::threadsFor(0);
    Imf::setGlobalThreadCount(n);
    return n;
  }();
  return size;
}

} // namespace imagefile
