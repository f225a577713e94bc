// SPDX-License-Identifier: Apache-2.0
#include "renderjob/display_window.h"

#include <cmath>
#include <cstdio>

namespace renderjob {

// Carries the renderer's display window into an output's settings, and words the warning for an
// overscan whose border is not whole pixels. Both only compute from their arguments: the settings
// are taken by value and returned changed, and an empty string means there is nothing to warn of.
imagefile::OutputSettings withDisplayWindow(imagefile::OutputSettings output,
                                            const render::Renderer &renderer) {
  const render::RenderSettings::Region f = renderer.displayWindow();
  output.displayWindow = imagefile::PixelWindow{f.x, f.y, f.width, f.height};
  return output;
}

std::string displayWindowWarning(imagefile::FileFormat format, int width, int height,
                                 double overscan) {
  // Written as a negated comparison so that a NaN overscan gives no warning either.
  if (format != imagefile::FileFormat::Exr || !(overscan > 0.0))
    return "";
  const double bx = render::overscanBorder(width, overscan);
  const double by = render::overscanBorder(height, overscan);
  // Whole to well within a float's rounding of a pixel position.
  const auto whole = [](double border) { return std::fabs(border - std::round(border)) < 1e-6; };
  // Both borders must be whole: a fraction on one side alone is enough to warn.
  if (whole(bx) && whole(by))
    return "";
  char line[400];
  std::snprintf(line, sizeof line,
                "--overscan: %.9g at %dx%d puts the frame %.4g pixels in from the sides and %.4g "
                "from the top and bottom; the OpenEXR display window is rounded to whole pixels "
                "(a size of (1 + 2 x %.9g) times the frame's keeps it exact, see docs/stmaps.md)",
                overscan, width, height, bx, by, overscan);
  return line;
}

} // namespace renderjob
