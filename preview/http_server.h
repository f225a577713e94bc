// SPDX-License-Identifier: Apache-2.0
#pragma once

// The preview's HTTP server: the server library with its connections held while they wait for a
// request.

#include "preview/waiting_connections.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace preview {

/// The server library's Server, its connections held differently: while a connection waits for
/// a request head it is WaitingConnections', on one thread with a deadline for the whole head and
/// bounds on its size, and only a request whose head has arrived takes one of the threads that
/// serve requests (the library itself gives each connection a thread for as long as it is open,
/// waiting included, with a timeout per read, and bounds the length of each header line but not
/// their number). Requests are then parsed, routed and answered by the library as ever.
class HttpServer : public httplib::Server {
public:
  struct Limits {
    int threads = 32; ///< requests served at once
    WaitingConnections::Limits waiting;
  };
  explicit HttpServer(Limits limits);
  ~HttpServer() override;

  /// Serves on the socket bound by bind_to_port() or bind_to_any_port() until stop(); false when
  /// the server could not run.
  bool serve();

  /// Makes serve() return, whether it is serving already, about to, or done. Safe from any thread
  /// (the library's own stop() does nothing before its accept loop has started).
  void halt();

  /// The socket of the request this thread is serving, for a handler (-1 outside one).
  static int currentSocket();

  /// The connections waiting for a request head, and open in all, at this moment.
  std::size_t waitingConnections() const { return waiting_.waiting(); }
  std::size_t openConnections() const { return waiting_.open(); }

private:
  bool process_and_close_socket(socket_t sock) override;
  void serveConnection(Connection connection);

  Limits limits_;
  WaitingConnections waiting_;
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::atomic<bool> serving_{false};
  std::atomic<bool> entered_{false};  ///< serve() was called
  std::atomic<bool> finished_{false}; ///< ... and its accept loop has ended
  std::atomic<bool> halted_{false};
};

} // namespace preview
