// SPDX-License-Identifier: Apache-2.0
#pragma once

// OpenEXR's global thread pool, which every file read or written in the process shares.

namespace imagefile {

/// Sizes OpenEXR's global thread pool once in the process, to every core, before the first file
/// uses it, and returns that size. A file then takes at most its own thread count from the pool.
/// The pool is never resized after: resizing replaces its workers, which a file being read or
/// written on another thread may be using.
int exrThreadPool();

} // namespace imagefile
