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
  // NaN and infinity are written as 0, since JSON has no number for them. to_chars adds no
  // terminator, so the text's end is taken from result.ptr.
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                    std::isfinite(value) ? value : 0.0, std::chars_format::fixed, decimals);
  return std::string(buffer.data(), result.ptr);
}

// The comma goes before every frame but the first, so an empty list gives "[]".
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

/// The length of the well-formed UTF-8 sequence starting at text[at] (a byte of 0x80 or more), or
/// 0 when there is none there (a stray continuation byte, a truncated, overlong or surrogate
/// sequence, beyond U+10FFFF).
std::size_t utf8Length(const std::string &text, std::size_t at) {
  // Read as unsigned, because a plain char may be signed and bytes from 0x80 up would then compare
  // as negative.
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xbf; // the range of the second byte
  // 0xc0 and 0xc1 are left out, as they could only start an overlong form of an ASCII character.
  // Continuation bytes, 0x80 to 0xbf, match no branch and give 0.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // After 0xe0 a second byte below 0xa0 would be an overlong form of a value under U+0800; after
    // 0xed one above 0x9f would be a surrogate.
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    // After 0xf0 a second byte below 0x90 would be overlong, under U+10000; after 0xf4 one above
    // 0x8f would pass U+10FFFF.
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  // The length is tested first, which keeps the reads after it inside the text: 0xe2 0x82 at the
  // very end needs three bytes, has two and gives 0.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
      return 0;
  return length;
}

} // namespace

// The writer is called without a test for an empty function, and calling an empty std::function
// throws std::bad_function_call, so a callable one must be passed.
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
    // Names and paths go through jsonString, while numbers are appended bare. For chunk 2/4 of 48
    // frames, "count" is 12, "chunk" is "2/4" and "listed" is 48; without a chunk the last two
    // members are absent.
    write("{\"event\":\"start\",\"frames\":" + jsonString(describeFrameList(frames)) +
          ",\"count\":" + std::to_string(frames.size()) + ",\"output\":" + jsonString(output) +
          (chunk.count > 0
               ? ",\"chunk\":" + jsonString(chunkText) + ",\"listed\":" + std::to_string(listed)
               : std::string()) +
          "}");
    return;
  }
  std::string line = program_ + ": rendering " + plural(frames.size(), "frame");
  // A chunk may hold no frames, and the brackets would then be empty.
  if (!frames.empty())
    line += " (" + describeFrameList(frames) + ")";
  line += " into " + output;
  if (chunk.count > 0)
    line += ", chunk " + chunkText + " of " + plural(listed, "frame");
  write(line);
}

// JSON gives the time left as a number of seconds for a parser, text as a clock time for a reader.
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

// `frame` is a pointer because no number could stand for "no frame": 0 and negative frames are
// valid. progress_ is not tested here.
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

// With no failures JSON still has "failed":[], so a parser finds the member each time, while the
// text line drops that part.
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
  // `done` is compared with `total` before the unsigned subtraction below, which would wrap if it
  // were larger. Written as a negation, the last test also catches NaN. Example: 12 of 48 frames
  // in 6 s are 0.5 s each, so 36 more take 18 s.
  if (done == 0 || done >= total || !(elapsed > 0.0))
    return 0.0;
  return elapsed / static_cast<double>(done) * static_cast<double>(total - done);
}

std::string clockTime(double seconds) {
  // Rounded before it is split, so 59.6 becomes 60 and reads "1:00", not "0:60". NaN, infinity and
  // negative times count as 0.
  const double rounded = std::round(std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0);
  // Capped first, because converting a double too large for long long is undefined.
  const long long s = rounded < 1e12 ? static_cast<long long>(rounded) : 999999999999LL;
  const auto two = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (s < 3600)
    return std::to_string(s / 60) + ":" + two(s % 60);
  // 3723 s is 1 hour, 62 % 60 = 2 minutes and 3 seconds: "1:02:03".
  return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
}

std::string jsonString(const std::string &text) {
  static const char digits[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // A whole UTF-8 sequence as it is; any other byte (a file name in another encoding) as
      // U+FFFD, so that the line stays valid JSON.
      const std::size_t length = utf8Length(text, i);
      if (length == 0) {
        quoted += "\\ufffd";
        // Moves on by one byte only, so a well-formed sequence right after a stray byte is still
        // kept whole.
        ++i;
      } else {
        quoted.append(text, i, length);
        i += length;
      }
      continue;
    }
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
    ++i;
  }
  return quoted + "\"";
}

} // namespace sequence
