// SPDX-License-Identifier: Apache-2.0
#include "imagefile/byte_sink.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace imagefile {

// Keeps written bytes in one growing vector addressed by position, so earlier bytes can be patched
// without changing the size; running out of memory becomes a false result with a message in why_.
bool MemorySink::writeAt(std::uint64_t offset, const void *data, std::size_t n) {
  try {
    if (offset + n > bytes_.size())
      bytes_.resize(static_cast<std::size_t>(offset + n));
  } catch (const std::bad_alloc &) {
    why_ = "not enough memory for the encoded image";
    return false;
  } catch (const std::length_error &) {
    why_ = "not enough memory for the encoded image";
    return false;
  }
  if (n > 0)
    std::memcpy(bytes_.data() + offset, data, n);
  return true;
}

std::size_t MemorySink::readAt(std::uint64_t offset, void *data, std::size_t n) {
  if (offset >= bytes_.size())
    return 0;
  // The subtraction cannot wrap, since offset is below the size here.
  if (n > bytes_.size() - offset)
    n = static_cast<std::size_t>(bytes_.size() - offset);
  std::memcpy(data, bytes_.data() + offset, n);
  return n;
}

} // namespace imagefile
