// SPDX-License-Identifier: Apache-2.0
#include "preview/waiting_connections.h"

#include "preview/request_head.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <list>
#include <map>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace preview {
namespace {

using Clock = std::chrono::steady_clock;

/// Bytes read at once from a waiting connection.
constexpr std::size_t kReadChunk = 16384;
/// What a refused client may still send, and how long it has, before its connection is closed:
/// closing at once, with its bytes unread, would reset the connection and could lose the answer.
constexpr std::size_t kDrainBytes = std::size_t{1} << 20;
// Holds connections on one thread until a whole request head has arrived, then passes them to the
// receiver. add() queues a connection and wakes the thread, which polls the sockets, scans what
// they send, and closes or refuses those that break a limit or run out of time. The queue, the
// counts and the stop flag are shared under `mutex_`; the list of waiting entries belongs to run()
// alone. start() must succeed before anything is served, and stop() joins the thread.
constexpr std::chrono::milliseconds kDrainTime{2000};

} // namespace

// `head` remembers offsets into `connection.pending`, so those bytes may only be appended to while
// scanning goes on. The deadline is set on arrival and not extended by later bytes, so sending
// slowly gains no time.
struct WaitingConnections::Waiting {
  Connection connection;
  RequestHead head;
  Clock::time_point deadline;
  bool draining = false; ///< answered and refused: what it sends is read and dropped
  std::size_t drained = 0;
};

WaitingConnections::WaitingConnections(Limits limits, Receiver receiver)
    : limits_(std::move(limits)), receiver_(std::move(receiver)) {}

WaitingConnections::~WaitingConnections() {
  // The thread polls `wake_`, so it has to be joined before the descriptor is closed.
  stop();
  if (wake_ >= 0)
    ::close(wake_);
}

bool WaitingConnections::start() {
  // Non-blocking, so that neither a wake nor the read that clears it can hang. Several wakes
  // before a read add up in one counter.
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0)
    return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void WaitingConnections::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable())
    thread_.join();
}

void WaitingConnections::wake() {
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  }
}

void WaitingConnections::add(Connection connection) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) {
    // Nothing more is served.
    lock.unlock();
    ::close(connection.socket);
    // The lock was released above because closed() takes the same mutex. Only a kept connection
    // has been counted already; a new one is turned away before it is.
    if (connection.kept)
      closed();
    return;
  }
  // A kept connection has been counted in `open_` since it first came.
  if (!connection.kept)
    ++open_;
  incoming_.push_back(std::move(connection));
  lock.unlock();
  wake();
}

void WaitingConnections::closed() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The count is unsigned and would wrap below zero.
  if (open_ > 0)
    --open_;
}

std::size_t WaitingConnections::waiting() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

std::size_t WaitingConnections::open() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

void WaitingConnections::run() {
  std::list<Waiting> waiting; // oldest first
  std::map<std::string, std::size_t> perAddress;
  using Entry = std::list<Waiting>::iterator;
  // Removes an entry and its share of the address count together. Addresses that reach zero are
  // erased, so the map holds only those with a waiting connection.
  const auto forget = [&](Entry e) {
    const auto count = perAddress.find(e->connection.address);
    if (count != perAddress.end() && --count->second == 0)
      perAddress.erase(count);
    return waiting.erase(e);
  };
  const auto close = [&](Entry e) {
    ::close(e->connection.socket);
    closed();
    return forget(e);
  };
  const auto handOn = [&](Entry e) {
    // Copied and not moved, because forget() still needs the entry's address to find its count.
    // The socket stays open and stays counted in `open_` until closed() is called for it.
    Connection c = e->connection;
    const Entry next = forget(e);
    receiver_(std::move(c));
    return next;
  };
  const auto refuse = [&](Entry e, RequestHead::State state) {
    const int status = state == RequestHead::State::LineTooLong ? 414 : 431;
    const std::string body = RequestHead::refusal(state) + "\n";
    const std::string answer =
        std::string("HTTP/1.1 ") +
        (status == 414 ? "414 URI Too Long" : "431 Request Header Fields Too Large") +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n" + limits_.headers + "\r\n" + body;
    // One attempt that does not block, so a client that reads nothing cannot hold up the thread.
    // MSG_NOSIGNAL prevents a SIGPIPE when the peer has gone.
    [[maybe_unused]] const ssize_t sent =
        send(e->connection.socket, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Ends the sending side only, so the client sees the end of the answer while its remaining
    // bytes can still be read. The entry stays in the list, now with the drain deadline.
    shutdown(e->connection.socket, SHUT_WR);
    e->draining = true;
    e->connection.pending.clear();
    e->connection.pending.shrink_to_fit();
    e->deadline = Clock::now() + kDrainTime;
  };
  /// What the head scanned so far says: hand on, refuse, or wait on.
  const auto examine = [&](Entry e) {
    const RequestHead::State state = e->head.scan(e->connection.pending);
    if (state == RequestHead::State::Complete)
      return handOn(e);
    if (state != RequestHead::State::Incomplete)
      refuse(e, state);
    return std::next(e);
  };
  const auto oldestOf = [&](const std::string &address) {
    return std::find_if(waiting.begin(), waiting.end(),
                        [&](const Waiting &w) { return w.connection.address == address; });
  };

  std::vector<pollfd> watched;
  std::vector<Entry> entries;
  std::string scratch(kReadChunk, '\0');
  for (;;) {
    std::vector<Connection> arrived;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_)
        break; // what has arrived is closed below
      // Swapping keeps the lock short and lets the work below call closed() and open(), which lock
      // the mutex themselves.
      arrived.swap(incoming_);
      waiting_ = waiting.size();
    }
    for (Connection &c : arrived) {
      int port = 0;
      if (!c.kept && !socketAddress(c.socket, true, c.address, port)) {
        ::close(c.socket);
        closed();
        continue;
      }
      bool over = false;
      // The new connection is already in `open_` but not yet in `perAddress`, hence > for one
      // bound and >= for the other. With 2 allowed per address and 2 waiting, one is closed and
      // the new one makes 2 again.
      if (!c.kept) {
        // Bounds: the oldest waiting connection of the address, else of all, makes room.
        while (perAddress.count(c.address) != 0 && perAddress[c.address] >= limits_.perAddress)
          close(oldestOf(c.address));
        while (open() > limits_.connections && !waiting.empty())
          close(waiting.begin());
        // Still over when nothing is left waiting, as connections already handed on fill the
        // limit; the new one is then closed.
        over = open() > limits_.connections;
      }
      if (over) {
        ::close(c.socket);
        closed();
        continue;
      }
      // Must precede the next line, which moves the address away.
      ++perAddress[c.address];
      waiting.push_back(Waiting{std::move(c), RequestHead{}, Clock::now() + limits_.deadline});
      // A kept connection may hold the next request already.
      examine(std::prev(waiting.end()));
    }

    // The wake descriptor takes index 0, so entry i is found at `watched[i + 1]`.
    watched.assign(1, pollfd{wake_, POLLIN, 0});
    entries.clear();
    Clock::time_point next = Clock::now() + std::chrono::seconds(60);
    for (Entry e = waiting.begin(); e != waiting.end(); ++e) {
      watched.push_back(pollfd{e->connection.socket, POLLIN, 0});
      entries.push_back(e);
      next = std::min(next, e->deadline);
    }
    // The cast drops fractions, so 4.7 ms becomes 4 and the added 1 makes the poll wait past the
    // deadline instead of spinning just before it. The lower bound of 0 matters because a negative
    // timeout would wait without end.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    const int ready = poll(watched.data(), watched.size(),
                           static_cast<int>(std::max<long long>(0, wait.count() + 1)));
    if (ready < 0 && errno != EINTR)
      break;
    if (watched[0].revents != 0) {
      std::uint64_t count = 0;
      // Reading resets the counter; otherwise each later poll would return at once.
      [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
    }
    for (std::size_t i = 0; ready > 0 && i < entries.size(); ++i) {
      if (watched[i + 1].revents == 0)
        continue;
      // Erasing from a list leaves other iterators valid, and this loop removes an entry only at
      // its own turn, so the stored ones still hold.
      const Entry e = entries[i];
      const ssize_t n = recv(e->connection.socket, scratch.data(), scratch.size(), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        continue;
      if (e->draining) {
        e->drained += n > 0 ? static_cast<std::size_t>(n) : 0;
        // A refused client is closed when it finishes, fails, or sends more than the drain
        // allowance.
        if (n <= 0 || e->drained > kDrainBytes)
          close(e);
      } else if (n < 0 || (n == 0 && e->connection.pending.empty())) {
        // A read error, or an end before a single byte, leaves nothing to answer.
        close(e);
      } else if (n == 0) {
        // Closed after part of a request: the server answers what it makes of it.
        handOn(e);
      } else {
        e->connection.pending.append(scratch, 0, static_cast<std::size_t>(n));
        examine(e);
      }
    }
    // Handed-on and closed entries are gone from the list; those whose time is up go now.
    const Clock::time_point now = Clock::now();
    // Applies to refused entries too, whose deadline refuse() has replaced.
    for (Entry e = waiting.begin(); e != waiting.end();)
      e = e->deadline <= now ? close(e) : std::next(e);
  }
  for (Entry e = waiting.begin(); e != waiting.end();)
    e = close(e);
  // Connections queued after the last swap never reached the list. They are taken under the lock
  // but closed outside it, since closed() locks again.
  std::vector<Connection> left;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    left.swap(incoming_);
    waiting_ = 0;
  }
  for (Connection &c : left) {
    ::close(c.socket);
    closed();
  }
}

} // namespace preview
