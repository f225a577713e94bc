// SPDX-License-Identifier: Apache-2.0
#pragma once

// One OpenColorIO colour conversion, ready to run on float pixels.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace colour {

/// One colour conversion of an OpenColorIO config, ready to run on float pixels (OpenColorIO's
/// CPU processor). Made by ColourConfig; many threads may use one at once.
class ColourProcessor {
public:
  ColourProcessor(std::string description, bool noOp)
      : description_(std::move(description)), noOp_(noOp) {}
  virtual ~ColourProcessor() = default;

  /// Converts `pixels` pixels in place, `channels` (3: RGB, 4: RGBA, the alpha left as it is)
  /// floats each, on up to `threads` threads (0: all cores).
  void apply(float *values, std::size_t pixels, int channels, int threads) const;
  /// The same for one RGB triple.
  virtual void applyRgb(float *rgb) const = 0;

  /// Whether it changes no value (the two ends are the same space, or equivalent).
  bool noOp() const { return noOp_; }
  /// "ARRI LogC3 (EI800) to Linear Rec.709 (sRGB), OpenColorIO optimised": for --stats.
  const std::string &description() const { return description_; }

protected:
  /// Converts `pixels` packed pixels of `channels` floats, on the calling thread.
  virtual void applyPacked(float *values, std::size_t pixels, int channels) const = 0;

private:
  std::string description_;
  bool noOp_;
};

} // namespace colour
