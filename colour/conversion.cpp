// SPDX-License-Identifier: Apache-2.0
#include "colour/conversion.h"

#include "image/colour.h"

#include <cmath>
#include <utility>

namespace colour {

// Takes the first form that fits the config's processor: nothing for a no-op, the curve if
// isSrgbCurve's probes agree, otherwise the processor itself. `from` and `to` are compared exactly
// with srgbTexture(), so pass names as spaceName returns them; an alias would miss the curve.
bool conversion(const ColourConfig &config, const std::string &from, const std::string &to,
                bool exact, Conversion &out, std::string &error) {
  out = Conversion();
  std::shared_ptr<const ColourProcessor> processor = config.processor(from, to, exact, error);
  if (!processor)
    return false;
  if (processor->noOp())
    return true;
  const std::string srgb = config.srgbTexture();
  if ((from == srgb && isSrgbCurve(*processor, false)) ||
      (to == srgb && isSrgbCurve(*processor, true))) {
    out.kind = Conversion::Kind::SrgbCurve;
    return true;
  }
  out.kind = Conversion::Kind::Processor;
  out.processor = std::move(processor);
  return true;
}

const ColourConfig *sceneLinearConfig(const ColourContext &context, const char *use,
                                      std::string &sceneLinear, std::string &error) {
  const ColourConfig *config = context.config(error);
  if (config == nullptr)
    return nullptr;
  sceneLinear = config->sceneLinear();
  if (sceneLinear.empty()) {
    error = config->path() + ": the config has no scene_linear role, which " + use + " needs";
    return nullptr;
  }
  return config;
}

bool isSrgbCurve(const ColourProcessor &processor, bool encoding) {
  // Each channel is probed alone at 65 even steps from 0 to 1 while the other two stay 0, so a
  // processor that mixes channels fails as well as one with another curve.
  for (int channel = 0; channel < 3; ++channel)
    for (int step = 0; step <= 64; ++step) {
      const double v = step / 64.0;
      float rgb[3] = {0.0f, 0.0f, 0.0f};
      rgb[channel] = static_cast<float>(v);
      processor.applyRgb(rgb);
      const double expected = encoding ? image::linearToSrgb(v) : image::srgbToLinear(v);
      for (int c = 0; c < 3; ++c) {
        const double want = c == channel ? expected : 0.0;
        // Negated so that a NaN, which compares false with everything, counts as a mismatch.
        if (!(std::fabs(rgb[c] - want) <= 2e-5))
          return false;
      }
    }
  return true;
}

} // namespace colour
