// SPDX-License-Identifier: Apache-2.0
#pragma once

// A client's connection between requests, and the stream the server library reads it through.

#include <httplib.h>

#include <chrono>
#include <string>

namespace preview {

/// A client's connection between its requests: the socket, the client's address (numeric, an
/// IPv4 client of an IPv6 socket in IPv4's form) and the bytes it has sent that no request has
/// taken yet (a request head read while it waited, or the next request of a pipeline).
struct Connection {
  int socket = -1;
  std::string address;
  std::string pending;
  int served = 0;    ///< requests answered on it
  bool kept = false; ///< kept alive after a request (it is counted already)
};

/// The numeric form of a socket's address (`peer`: the client's, else the server's own) and its
/// port; an IPv4 address mapped into IPv6 ("::ffff:127.0.0.1") is given in IPv4's form. False
/// when the socket has none.
bool socketAddress(int socket, bool peer, std::string &address, int &port);

/// The server library's view of a Connection for one request: the pending bytes first, then the
/// socket, read until a deadline for the whole request (its head has arrived already; this bounds
/// a body too) and written with a timeout on each wait for room. The sockets are polled, never
/// selected, so any descriptor number works.
class ConnectionStream : public httplib::Stream {
public:
  ConnectionStream(Connection &connection, std::chrono::steady_clock::time_point readDeadline,
                   std::chrono::milliseconds writeTimeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char *ptr, size_t size) override;
  ssize_t write(const char *ptr, size_t size) override;
  void get_remote_ip_and_port(std::string &ip, int &port) const override;
  void get_local_ip_and_port(std::string &ip, int &port) const override;
  socket_t socket() const override { return connection_.socket; }

  /// Drops from the connection's pending bytes those the request took.
  void consume();

private:
  Connection &connection_;
  std::size_t taken_ = 0; ///< pending bytes read
  std::chrono::steady_clock::time_point readDeadline_;
  std::chrono::milliseconds writeTimeout_;
};

} // namespace preview
