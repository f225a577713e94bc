// SPDX-License-Identifier: Apache-2.0
#include "preview/http_server.h"

#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace preview {
namespace {

thread_local int tCurrentSocket = -1;

/// The library's accept loop hands each new connection to its task queue: this one takes it at
/// once, on the accept loop's own thread, into the waiting connections.
class HandOver : public httplib::TaskQueue {
public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

} // namespace

HttpServer::HttpServer(Limits limits)
    : limits_(std::move(limits)), waiting_(limits_.waiting, [this](Connection c) {
        if (workers_ != nullptr)
          workers_->enqueue([this, c = std::move(c)]() mutable { serveConnection(std::move(c)); });
      }) {
  new_task_queue = [] { return new HandOver; };
}

HttpServer::~HttpServer() = default;

void HttpServer::halt() {
  halted_ = true;
  if (!entered_)
    return; // serve() sees halted_
  // The library's stop() closes the listening socket only once its accept loop runs.
  while (!finished_ && !is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop();
}

int HttpServer::currentSocket() { return tCurrentSocket; }

bool HttpServer::serve() {
  workers_ = std::make_unique<httplib::ThreadPool>(static_cast<std::size_t>(limits_.threads));
  if (!waiting_.start()) {
    workers_->shutdown();
    return false;
  }
  serving_ = true;
  entered_ = true;
  const bool served = halted_ || listen_after_bind();
  finished_ = true;
  serving_ = false;
  waiting_.stop();
  workers_->shutdown();
  return served;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  Connection c;
  c.socket = sock;
  waiting_.add(std::move(c));
  return true;
}

void HttpServer::serveConnection(Connection c) {
  bool keep = false;
  if (serving_) {
    // The whole request, its body too, within the time its head had.
    ConnectionStream stream(
        c, std::chrono::steady_clock::now() + limits_.waiting.deadline,
        std::chrono::milliseconds(static_cast<long long>(write_timeout_sec_) * 1000));
    const bool last = static_cast<std::size_t>(c.served) + 1 >= keep_alive_max_count_;
    bool closedByClient = false;
    tCurrentSocket = c.socket;
    const bool answered = process_request(stream, last, closedByClient, nullptr);
    tCurrentSocket = -1;
    stream.consume();
    ++c.served;
    keep = answered && !closedByClient && !last && serving_;
  }
  if (keep) {
    c.kept = true;
    waiting_.add(std::move(c));
    return;
  }
  shutdown(c.socket, SHUT_RDWR);
  ::close(c.socket);
  waiting_.closed();
}

} // namespace preview
