// SPDX-License-Identifier: Apache-2.0
#pragma once

// A conversion between two colour spaces of a config, as the renderer does it: not at all, by
// the exact sRGB tables, or by an OpenColorIO processor. Texture decoding and output encoding
// both choose theirs here.

#include "colour/colour_config.h"
#include "colour/colour_context.h"
#include "colour/colour_processor.h"

#include <memory>
#include <string>

namespace colour {

/// How values of one space become those of another.
struct Conversion {
  enum class Kind {
    None,      ///< the processor does nothing: the values are used as they are
    SrgbCurve, ///< the sRGB curve into or out of the config's sRGB texture space: exact tables
    Processor, ///< `processor`, value by value
  };
  Kind kind = Kind::None;
  std::shared_ptr<const ColourProcessor> processor; ///< set for Kind::Processor only
};

/// The conversion from `from` to `to` (names of `config`'s spaces), with OpenColorIO's exact
/// processors or its optimised ones: SrgbCurve when one of the two is the config's sRGB texture
/// space and the processor computes the sRGB curve (isSrgbCurve) between it and the other. False
/// with OpenColorIO's one-line `error` when it builds no processor between them.
bool conversion(const ColourConfig &config, const std::string &from, const std::string &to,
                bool exact, Conversion &out, std::string &error);

/// The context's config and its scene_linear space, between which and the files' spaces the
/// renderer converts: null with a one-line `error` when the config cannot be loaded, or has no
/// scene_linear role (which `use`, "rendering" or "filtering", needs).
const ColourConfig *sceneLinearConfig(const ColourContext &context, const char *use,
                                      std::string &sceneLinear, std::string &error);

/// Whether `processor` computes the sRGB curve on each channel alone (decoding, or with
/// `encoding` its inverse) to within 2e-5: such a conversion can be done by the exact tables.
bool isSrgbCurve(const ColourProcessor &processor, bool encoding);

} // namespace colour
