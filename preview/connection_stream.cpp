// SPDX-License-Identifier: Apache-2.0
#include "preview/connection_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace preview {
namespace {

/// Waits until `socket` has `events`, or `timeout` has passed; true when it has.
bool waitFor(int socket, short events, std::chrono::milliseconds timeout) {
  pollfd watched{};
  watched.fd = socket;
  watched.events = events;
  // The end is fixed once, so a wait that a signal interrupts goes on with the time left, not with
  // the whole timeout again.
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // poll takes a negative timeout as no limit, so a time already past becomes 0: one look
    // without waiting.
    const int ready = poll(&watched, 1, static_cast<int>(std::max<long long>(0, left.count())));
    // An error or hang-up also ends the wait as ready, whatever was asked for; the recv or send
    // that follows then reports it.
    if (ready > 0)
      return true;
    if (ready == 0 || errno != EINTR)
      return false;
  }
}

std::chrono::milliseconds until(std::chrono::steady_clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()));
}

} // namespace

bool socketAddress(int socket, bool peer, std::string &address, int &port) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  auto *any = reinterpret_cast<sockaddr *>(&storage);
  if ((peer ? getpeername(socket, any, &length) : getsockname(socket, any, &length)) != 0)
    return false;
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr)
      return false;
    port = ntohs(in->sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto *in = reinterpret_cast<const sockaddr_in6 *>(&storage);
    port = ntohs(in->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&in->sin6_addr)) {
      in_addr v4{};
      std::memcpy(&v4, in->sin6_addr.s6_addr + 12, sizeof v4);
      if (inet_ntop(AF_INET, &v4, text, sizeof text) == nullptr)
        return false;
    } else if (inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text) == nullptr) {
      return false;
    }
  } else {
    return false;
  }
  // Written only on success: after a failure the caller's address is as it was.
  address = text;
  return true;
}

ConnectionStream::ConnectionStream(Connection &connection,
                                   std::chrono::steady_clock::time_point readDeadline,
                                   std::chrono::milliseconds writeTimeout)
    : connection_(connection), readDeadline_(readDeadline), writeTimeout_(writeTimeout) {}

bool ConnectionStream::is_readable() const {
  return taken_ < connection_.pending.size() ||
         waitFor(connection_.socket, POLLIN, until(readDeadline_));
}

bool ConnectionStream::is_writable() const {
  return waitFor(connection_.socket, POLLOUT, writeTimeout_);
}

ssize_t ConnectionStream::read(char *ptr, size_t size) {
  // Pending bytes came before anything still in the socket, so they go first, and one read never
  // mixes the two: with 10 left and a size of 4, reads give 4, 4 and 2 bytes, and the next one
  // turns to the socket.
  if (taken_ < connection_.pending.size()) {
    const std::size_t n = std::min(size, connection_.pending.size() - taken_);
    std::memcpy(ptr, connection_.pending.data() + taken_, n);
    taken_ += n;
    return static_cast<ssize_t>(n);
  }
  for (;;) {
    // The time left is worked out anew on each pass, so a client sending a few bytes at a time
    // cannot stretch the deadline.
    if (!waitFor(connection_.socket, POLLIN, until(readDeadline_)))
      return -1;
    const ssize_t n = recv(connection_.socket, ptr, size, MSG_DONTWAIT);
    // 0 means the client has closed its side and is returned as it is; a socket that turns out to
    // have nothing after all is waited for again.
    if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
      return n;
  }
}

ssize_t ConnectionStream::write(const char *ptr, size_t size) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the process. The count returned may be less than size.
    const ssize_t n = send(connection_.socket, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0)
      return n;
    if (errno == EINTR)
      continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
        !waitFor(connection_.socket, POLLOUT, writeTimeout_))
      return -1;
  }
}

void ConnectionStream::get_remote_ip_and_port(std::string &ip, int &port) const {
  if (!socketAddress(connection_.socket, true, ip, port))
    port = -1;
}

void ConnectionStream::get_local_ip_and_port(std::string &ip, int &port) const {
  if (!socketAddress(connection_.socket, false, ip, port))
    port = -1;
}

void ConnectionStream::consume() {
  // taken_ is an index into pending, so both change together; what stays is the start of the next
  // request.
  connection_.pending.erase(0, taken_);
  taken_ = 0;
}

} // namespace preview
