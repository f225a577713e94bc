// SPDX-License-Identifier: Apache-2.0
#include <host/StatusLog.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace host {
namespace {

std::mutex sinkMutex;
StatusSink currentSink = nullptr;
void *currentContext = nullptr;
/// Live captures, oldest first; the newest one collects. Each removes itself when it ends, in
/// whatever order and on whatever thread, so none is ever left pointing at a capture that ended.
std::vector<StatusCapture *> captures;
/// The last line written, and how many times it came again since (never destroyed: lines may
/// come from other libraries' destructors at exit).
std::string &lastLine = *new std::string;
std::uint64_t repeats = 0;

/// Sends one line where the log goes now; sinkMutex held.
void deliver(const std::string &line) {
  if (!captures.empty()) {
    StatusCapture::collect(line.c_str(), captures.back());
  } else if (currentSink != nullptr) {
    currentSink(line.c_str(), currentContext);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

/// Writes the count of repeats held back; sinkMutex held.
void deliverRepeats() {
  if (repeats == 0)
    return;
  const std::uint64_t count = repeats;
  repeats = 0;
  deliver("status log: " + std::to_string(count) + " more of the line above, not shown");
}

/// Flushes the count when the library unloads (the process ends).
struct FlushAtExit {
  ~FlushAtExit() { flushStatus(); }
} flushAtExit;

} // namespace

void setStatusSink(StatusSink sink, void *context) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  deliverRepeats();
  lastLine.clear();
  currentSink = sink;
  currentContext = context;
}

void writeStatus(const std::string &line) {
  // The lock is held while a capture collects, so a capture cannot end half-way through.
  std::lock_guard<std::mutex> lock(sinkMutex);
  if (line == lastLine && !lastLine.empty()) {
    ++repeats;
    return;
  }
  deliverRepeats();
  lastLine = line;
  deliver(line);
}

void flushStatus() {
  std::lock_guard<std::mutex> lock(sinkMutex);
  deliverRepeats();
  lastLine.clear();
}

StatusCapture::StatusCapture() {
  std::lock_guard<std::mutex> lock(sinkMutex);
  deliverRepeats();
  lastLine.clear();
  captures.push_back(this);
}

StatusCapture::~StatusCapture() {
  std::lock_guard<std::mutex> lock(sinkMutex);
  if (!captures.empty() && captures.back() == this)
    deliverRepeats();
  lastLine.clear();
  captures.erase(std::find(captures.begin(), captures.end(), this));
}

void StatusCapture::collect(const char *line, void *context) {
  auto *self = static_cast<StatusCapture *>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.emplace_back(line);
}

std::vector<std::string> StatusCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::string StatusCapture::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const std::string &line : lines_)
    all += line + "\n";
  return all;
}

void StatusCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

} // namespace host
