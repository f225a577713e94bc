// SPDX-License-Identifier: Apache-2.0
#include "cli/progress_bar.h"

#include <string>

namespace cli {

// Keeps one terminal line current by rewriting it after a carriage return. An update redraws only
// when its percentage or note differs from the pair that draw stored last. A negative
// shownPercent_ means no bar is on screen, and both the start delay and the closing newline depend
// on that.
ProgressBar::ProgressBar(std::FILE *stream, bool enabled, std::chrono::milliseconds delay)
    : stream_(stream), enabled_(enabled), delay_(delay), start_(std::chrono::steady_clock::now()) {}

void ProgressBar::update(std::uint64_t done, std::uint64_t total, const std::string &note) {
  if (!enabled_ || total == 0)
    return;
  if (shownPercent_ < 0 && std::chrono::steady_clock::now() - start_ < delay_)
    return;
  // Rounds down, so 199 of 200 shows 99% and 100% appears only once done reaches total.
  const int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
  if (percent != shownPercent_ || note != shownNote_)
    draw(percent, note);
}

void ProgressBar::finish() {
  if (shownPercent_ < 0)
    return;
  std::fputc('\n', stream_);
  std::fflush(stream_);
  shownPercent_ = -1;
  enabled_ = false;
}

void ProgressBar::draw(int percent, const std::string &note) {
  constexpr int kWidth = 40;
  const int filled = percent * kWidth / 100;
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kWidth - filled), '.');
  // A shorter note than the one shown is padded, so that no character of the old one stays.
  std::string text = note.empty() ? std::string() : " " + note;
  // The 1 counts the space drawn before a note that is not empty.
  if (text.size() < shownNote_.size() + (shownNote_.empty() ? 0 : 1))
    text.append(shownNote_.size() + (shownNote_.empty() ? 0 : 1) - text.size(), ' ');
  std::fprintf(stream_, "\rrendering [%s] %3d%%%s", bar.c_str(), percent, text.c_str());
  std::fflush(stream_);
  shownPercent_ = percent;
  shownNote_ = note;
}

} // namespace cli
