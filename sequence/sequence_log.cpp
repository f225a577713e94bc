// SPDX-License-Identifier: Apache-2.0
#include "sequence/sequence_log.h"

#include "text/quoting.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace sequence {
namespace {

/// `value` with `decimals` digits after the point, whatever the process locale.
std::string fixed(double value, int decimals) {
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                    std::isfinite(value) ? value : 0.0, std::chars_format::fixed, decimals);
  return std::string(buffer.data(), result.ptr);
}

std::string jsonFrames(const std::vector<int> &frames) {
  std::string text = "[";
  for (std::size_t i = 0; i < frames.size(); ++i)
    text += (i > 0 ? "," : "") + std::to_string(frames[i]);
  return text + "]";
}

std::string textFrames(const std::vector<int> &frames) {
  std::string text;
  for (const int f : frames)
    text += (text.empty() ? "" : ", ") + std::to_string(f);
  return text;
}

std::string plural(std::size_t n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

SequenceLog::SequenceLog(std::string program, LogFormat format, bool progress,
                         std::function<void(const std::string &)> writeLine)
    : program_(std::move(program)), format_(format), progress_(progress),
      writeLine_(std::move(writeLine)) {}

void SequenceLog::write(const std::string &line) const {
  // A text line stays one line whatever a message holds, its control characters escaped as the
  // command's other messages escape them; JSON escapes its own.
  writeLine_(format_ == LogFormat::Text ? text::escaped(line) : line);
}

void SequenceLog::started(const std::vector<int> &frames, const std::string &output,
                          const Chunk &chunk, std::size_t listed) {
  if (!progress_)
    return;
  const std::string chunkText =
      chunk.count > 0 ? std::to_string(chunk.index) + "/" + std::to_string(chunk.count) : "";
  if (format_ == LogFormat::Json) {
    write("{\"event\":\"start\",\"frames\":" + jsonString(describeFrameList(frames)) +
          ",\"count\":" + std::to_string(frames.size()) + ",\"output\":" + jsonString(output) +
          (chunk.count > 0
               ? ",\"chunk\":" + jsonString(chunkText) + ",\"listed\":" + std::to_string(listed)
               : std::string()) +
          "}");
    return;
  }
  std::string line = program_ + ": rendering " + plural(frames.size(), "frame");
  if (!frames.empty())
    line += " (" + describeFrameList(frames) + ")";
  line += " into " + output;
  if (chunk.count > 0)
    line += ", chunk " + chunkText + " of " + plural(listed, "frame");
  write(line);
}

void SequenceLog::frameDone(int frame, double seconds, std::size_t done, std::size_t total,
                            double left) {
  if (!progress_)
    return;
  if (format_ == LogFormat::Json) {
    write("{\"event\":\"frame\",\"frame\":" + std::to_string(frame) +
          ",\"seconds\":" + fixed(seconds, 3) + ",\"done\":" + std::to_string(done) +
          ",\"total\":" + std::to_string(total) + ",\"left\":" + fixed(left, 1) + "}");
    return;
  }
  write(program_ + ": frame " + std::to_string(frame) + " done in " + fixed(seconds, 2) + " s (" +
        std::to_string(done) + "/" + std::to_string(total) + ", " + clockTime(left) + " left)");
}

void SequenceLog::error(const std::string &message, const int *frame) {
  if (format_ == LogFormat::Json) {
    write("{\"event\":\"error\"," +
          (frame != nullptr ? "\"frame\":" + std::to_string(*frame) + "," : std::string()) +
          "\"message\":" + jsonString(message) + "}");
    return;
  }
  write(program_ + ": " +
        (frame != nullptr ? "frame " + std::to_string(*frame) + ": " : std::string()) + message);
}

void SequenceLog::finished(std::size_t written, std::size_t total, const std::string &output,
                           double seconds, const std::vector<int> &failed) {
  if (!progress_)
    return;
  if (format_ == LogFormat::Json) {
    write("{\"event\":\"end\",\"written\":" + std::to_string(written) +
          ",\"total\":" + std::to_string(total) + ",\"output\":" + jsonString(output) +
          ",\"seconds\":" + fixed(seconds, 3) + ",\"failed\":" + jsonFrames(failed) + "}");
    return;
  }
  std::string line = program_ + ": " + std::to_string(written) + " of " + plural(total, "frame") +
                     " written into " + output + " in " + fixed(seconds, 2) + " s";
  if (!failed.empty())
    line += "; failed: " + textFrames(failed);
  write(line);
}

double secondsLeft(double elapsed, std::size_t done, std::size_t total) {
  if (done == 0 || done >= total || !(elapsed > 0.0))
    return 0.0;
  return elapsed / static_cast<double>(done) * static_cast<double>(total - done);
}

std::string clockTime(double seconds) {
  const double rounded = std::round(std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0);
  const long long s = rounded < 1e12 ? static_cast<long long>(rounded) : 999999999999LL;
  const auto two = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (s < 3600)
    return std::to_string(s / 60) + ":" + two(s % 60);
  return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
}

std::string jsonString(const std::string &text) {
  static const char digits[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted += "\\u00";
      quoted += digits[byte >> 4];
      quoted += digits[byte & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

} // namespace sequence
