#include <host/StatusLog.h>

#include <cstdio>

namespace host {
namespace {

std::mutex sinkMutex;
StatusSink currentSink = nullptr;
void *currentContext = nullptr;

} // namespace

void setStatusSink(StatusSink sink, void *context) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  currentSink = sink;
  currentContext = context;
}

void writeStatus(const std::string &line) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  if (currentSink != nullptr) {
    currentSink(line.c_str(), currentContext);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

StatusCapture::StatusCapture() {
  std::lock_guard<std::mutex> lock(sinkMutex);
  previousSink_ = currentSink;
  previousContext_ = currentContext;
  currentSink = &StatusCapture::collect;
  currentContext = this;
}

StatusCapture::~StatusCapture() { setStatusSink(previousSink_, previousContext_); }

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
