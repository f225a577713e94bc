// SPDX-License-Identifier: Apache-2.0
#pragma once

// What an output's values are to be encoded in: a colour space, or a display and view.

#include "colour/colour_context.h"
#include "colour/colour_processor.h"
#include "colour/colour_tag.h"

#include <memory>
#include <string>
#include <vector>

namespace colour {

/// What an output is asked to be written in: a colour space (--output-colorspace: "auto",
/// "srgb", "linear" or a name of the config), or a display and a view (--display, --view; a
/// display alone takes its default view, a view alone the default display).
struct OutputColour {
  std::string space = "auto";
  std::string display, view;
  /// Through a display: the viewer's exposure in stops and gamma.
  double exposure = 0.0, gamma = 1.0;
  bool viaDisplay() const { return !display.empty() || !view.empty(); }
};

/// How rendered (scene-linear) values become an output's values, and how the file is tagged.
struct OutputEncoding {
  enum class Kind {
    AsRendered, ///< scene-linear as rendered, or data
    SrgbCurve,  ///< the sRGB curve, through the exact quantiser's tables
    Convert,    ///< `fromSceneLinear`, once per pixel as it is written
  };
  Kind kind = Kind::AsRendered;
  std::shared_ptr<const ColourProcessor> fromSceneLinear;
  /// The space written and what the file records of it; an empty name for data.
  ColourTag tag;
  std::string sceneLinear; ///< the config's scene_linear space (empty for data)

  /// "Linear Rec.709 (sRGB) to sRGB - Texture, exact sRGB curve", for --stats.
  std::string describe() const;
};

/// The encoding of an output at an integer depth or not (`integer`: 8 or 16 bits), holding data
/// or colour. Data is written as rendered and untagged whatever is asked. "auto" is the sRGB
/// texture space for integer depths and scene_linear otherwise; "srgb" and "linear" as for
/// textures. With the shipped config, "auto", "srgb" and "linear" are decided without loading
/// it. False with a one-line `error` (not naming the option) for a config that cannot be loaded,
/// or an unknown space, display or view (then `known` holds the names it could have been).
bool outputEncoding(const ColourContext &context, const OutputColour &asked, bool integer,
                    bool data, OutputEncoding &out, std::string &error,
                    std::vector<std::string> *known = nullptr);

} // namespace colour
