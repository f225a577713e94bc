// SPDX-License-Identifier: Apache-2.0
#include "testsupport/bound_socket.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

// Binds a Unix-domain stream socket to a path and keeps its descriptor until the destructor. A
// failure after the socket exists closes it by hand, since the destructor does not run when the
// constructor throws.
BoundSocket::BoundSocket(const std::string &path) : descriptor(socket(AF_UNIX, SOCK_STREAM, 0)) {
  if (descriptor < 0)
    throw std::runtime_error("cannot make a socket: " + std::string(std::strerror(errno)));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit too, hence >= and not >.
  if (path.size() >= sizeof address.sun_path) {
    close(descriptor);
    throw std::runtime_error(path + ": too long for a socket's address");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    // Saved first, as close may change errno.
    const int error = errno;
    close(descriptor);
    throw std::runtime_error(path + ": cannot bind a socket: " + std::strerror(error));
  }
}

BoundSocket::~BoundSocket() { close(descriptor); }

} // namespace testsupport
