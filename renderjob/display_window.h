// SPDX-License-Identifier: Apache-2.0
#pragma once

// An output's display window from the renderer's, and the warning when an overscan's is rounded.

#include "imagefile/output_format.h"
#include "render/renderer.h"

#include <string>

namespace renderjob {

/// `output` with the display window of the image `renderer` makes next (Renderer::displayWindow):
/// what OpenEXR files record as their display window, so that an overscan's border is data beyond
/// it.
imagefile::OutputSettings withDisplayWindow(imagefile::OutputSettings output,
                                            const render::Renderer &renderer);

/// The one-line warning for an OpenEXR output whose overscan border is not a whole number of
/// pixels at `width` x `height`: its display window is then rounded (see Renderer::displayWindow),
/// and uv 0 to 1 lies up to half a pixel from its edges. Empty when the border is whole or the
/// format records no display window.
std::string displayWindowWarning(imagefile::FileFormat format, int width, int height,
                                 double overscan);

} // namespace renderjob
