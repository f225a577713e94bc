// SPDX-License-Identifier: Apache-2.0
#pragma once

// A request's connection, watched so that a render for a client that left is stopped.

#include <string>

namespace preview {

/// The connection a request came on, watched for the client going away: a render for a client
/// that closed its connection (a page that moved on to a newer setting) is stopped.
class ClientConnection {
public:
  /// The connection on `socket` (-1: none, never gone).
  explicit ClientConnection(int socket) : socket_(socket) {}

  /// True once the client has closed its side of the connection or it has failed; false while
  /// it is open (or there is none). Cheap; safe from several threads.
  bool gone() const;

private:
  int socket_ = -1;
};

} // namespace preview
