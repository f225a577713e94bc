// SPDX-License-Identifier: Apache-2.0
#pragma once

// An allocation counter for test programs: how many allocations a path makes, and allocations made
// to fail.

#include <cstddef>

/// Counts every allocation through operator new in the test program that links this file, the
/// host libraries' and the module's included, so a test can show that a path allocates nothing.
long allocationCount();

/// From now on, every allocation through operator new of at least `bytes` fails (the throwing
/// forms throw std::bad_alloc, the nothrow forms give null), in every thread, but for the first
/// `spared` of them, which succeed; 0 ends that.
void failAllocationsFrom(std::size_t bytes, long spared = 0);
