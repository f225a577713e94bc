// SPDX-License-Identifier: Apache-2.0
#include "preview/client_connection.h"

#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace preview {
namespace {

/// The numeric address and port of a socket address, as the server library spells them.
bool describe(const sockaddr_storage &address, std::string &host, int &port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr)
      return false;
    port = ntohs(in->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto *in = reinterpret_cast<const sockaddr_in6 *>(&address);
    if (inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text) == nullptr)
      return false;
    port = ntohs(in->sin6_port);
  } else {
    return false;
  }
  host = text;
  return true;
}

bool endsAre(int fd, const std::string &remote, int remotePort, const std::string &local,
             int localPort) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  std::string host;
  int port = 0;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      !describe(address, host, port) || host != remote || port != remotePort)
    return false;
  length = sizeof address;
  return getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
         describe(address, host, port) && host == local && port == localPort;
}

} // namespace

ClientConnection::ClientConnection(const std::string &remoteAddress, int remotePort,
                                   const std::string &localAddress, int localPort) {
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr)
    return;
  const int own = dirfd(fds);
  while (const dirent *entry = readdir(fds)) {
    char *end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    struct stat info {};
    if (*end != '\0' || end == entry->d_name || fd == own ||
        fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
      continue;
    if (endsAre(static_cast<int>(fd), remoteAddress, remotePort, localAddress, localPort)) {
      socket_ = static_cast<int>(fd);
      break;
    }
  }
  closedir(fds);
}

bool ClientConnection::gone() const {
  if (socket_ < 0)
    return false;
  pollfd watched{};
  watched.fd = socket_;
  watched.events = POLLRDHUP;
  return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace preview
