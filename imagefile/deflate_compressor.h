// SPDX-License-Identifier: Apache-2.0
#pragma once

// The libdeflate compressor that the writers compressing blocks apart use on each thread.

#include <libdeflate.h>

namespace imagefile {

/// The calling thread's libdeflate compressor at `level` (libdeflate's levels, 1 to 12), made on
/// first use and kept for the thread's next blocks; null without memory.
libdeflate_compressor *threadCompressor(int level);

} // namespace imagefile
