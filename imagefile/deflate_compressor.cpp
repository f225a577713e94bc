// SPDX-License-Identifier: Apache-2.0
#include "imagefile/deflate_compressor.h"

namespace imagefile {

libdeflate_compressor *threadCompressor(int level) {
  struct Compressor {
    libdeflate_compressor *compressor = nullptr;
    int level = -1;
    ~Compressor() { libdeflate_free_compressor(compressor); }
  };
  // One compressor a thread, remade only when a thread is asked for another level.
  thread_local Compressor mine;
  if (mine.compressor == nullptr || mine.level != level) {
    libdeflate_free_compressor(mine.compressor);
    mine.compressor = libdeflate_alloc_compressor(level);
    mine.level = level;
  }
  return mine.compressor;
}

} // namespace imagefile
