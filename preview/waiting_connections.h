// SPDX-License-Identifier: Apache-2.0
#pragma once

// The connections that wait for a request head, on one thread, with a deadline.

#include "preview/connection_stream.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace preview {

/// Holds the server's connections while they wait for a request head (new ones, and those kept
/// alive between requests), all on one thread that polls them, so that clients that send nothing
/// or trickle their requests take no thread that serves requests. A connection whose head has
/// arrived within the deadline is handed on; one that takes longer is closed, as is one whose
/// head passes RequestHead's bounds (after an answer saying so).
///
/// The connections open at once, waiting or handed on, are bounded, and so are those waiting
/// from one client address: a new connection beyond either bound closes the oldest waiting one
/// (of that address first), so that a client holding many idle connections cannot keep a new
/// one from being served.
class WaitingConnections {
public:
  struct Limits {
    std::size_t connections = 512;            ///< open at once, waiting or handed on
    std::size_t perAddress = 64;              ///< waiting from one client address
    std::chrono::milliseconds deadline{5000}; ///< for a whole request head, from the wait's start
    std::string headers; ///< header lines ("Name: value\r\n") of the answers it sends itself
  };
  /// Takes a connection whose request head has arrived (in Connection::pending), or that was
  /// closed by its client after part of one: the receiver answers it, then add()s it back to
  /// wait for its next request or closes it and calls closed().
  using Receiver = std::function<void(Connection)>;

  WaitingConnections(Limits limits, Receiver receiver);
  WaitingConnections(const WaitingConnections &) = delete;
  WaitingConnections &operator=(const WaitingConnections &) = delete;
  /// Stops, closing every connection waiting.
  ~WaitingConnections();

  /// Starts the thread that waits.
  bool start();
  /// Makes the thread end, and closes every connection waiting; then add() closes what it is
  /// given. Safe from any thread.
  void stop();

  /// Takes a connection to wait for a request on: a new one (its address is found here) or one
  /// handed on before and kept alive. Safe from any thread.
  void add(Connection connection);
  /// Says that a connection handed on was closed. Safe from any thread.
  void closed();

  /// Connections waiting, and open in all, at this moment (for tests and figures).
  std::size_t waiting() const;
  std::size_t open() const;

private:
  struct Waiting;
  void run();
  void wake();

  Limits limits_;
  Receiver receiver_;
  mutable std::mutex mutex_;
  std::vector<Connection> incoming_; ///< added, not yet taken by the thread
  std::size_t open_ = 0;             ///< connections added and not closed
  std::size_t waiting_ = 0;          ///< of them, waiting (as the thread last counted)
  bool stopping_ = false;
  int wake_ = -1; ///< an eventfd that wakes the thread's poll
  std::thread thread_;
};

} // namespace preview
