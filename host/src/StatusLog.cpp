// SPDX-License-Identifier: Apache-2.0
#include <host/StatusLog.h>

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

std::mutex sinkMutex;
StatusSink currentSink = nullptr;
void *currentContext = nullptr;
/// Live captures, oldest first; the newest one collects. Each removes itself when it ends, in
/// whatever order and on whatever thread, so none is ever left pointing at a capture that ended.
std::vector<StatusCapture *> captures;

} // namespace

void setStatusSink(StatusSink sink, void *context) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  currentSink = sink;
  currentContext = context;
}

void writeStatus(const std::string &line) {
  // The lock is held while a capture collects, so a capture cannot end half-way through.
  std::lock_guard<std::mutex> lock(sinkMutex);
  if (!captures.empty()) {
    StatusCapture::collect(line.c_str(), captures.back());
  } else if (currentSink != nullptr) {
    currentSink(line.c_str(), currentContext);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

StatusCapture::StatusCapture() {
  std::lock_guard<std::mutex> lock(sinkMutex);
  captures.push_back(this);
}

StatusCapture::~StatusCapture() {
  std::lock_guard<std::mutex> lock(sinkMutex);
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
