// SPDX-License-Identifier: Apache-2.0
#pragma once

// The allocator of large buffers that are written whole before they are read (frames, bands): a
// vector of it leaves the elements that resize adds uninitialised, so that making one neither
// clears it nor touches all its pages on the thread that makes it (the threads that fill it
// touch them first, in parallel).

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace image {

/// std::allocator, but value-initialisation (resize, the count constructor) default-initialises:
/// an element of a trivial type is left as the memory holds it. Any other construction is as
/// std::allocator's.
template <class T> class UninitialisedAllocator : public std::allocator<T> {
public:
  template <class U> struct rebind { using other = UninitialisedAllocator<U>; };
  UninitialisedAllocator() = default;
  template <class U> UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}

  template <class U>
  void construct(U *at) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void *>(at)) U;
  }
  template <class U, class... Args> void construct(U *at, Args &&...args) {
    ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
  }
};

} // namespace image
