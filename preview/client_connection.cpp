// SPDX-License-Identifier: Apache-2.0
#include "preview/client_connection.h"

#include <poll.h>

namespace preview {

bool ClientConnection::gone() const {
  if (socket_ < 0)
    return false;
  pollfd watched{};
  watched.fd = socket_;
  watched.events = POLLRDHUP;
  // The zero timeout makes poll return at once, and POLLHUP and POLLERR are reported without being
  // asked for.
  return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace preview
