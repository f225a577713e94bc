// SPDX-License-Identifier: Apache-2.0
#pragma once

// Texture decoding: what a texture file says about its colour, and how its stored values become
// the scene-linear values the renderer filters.

#include "colour/colour_context.h"
#include "colour/colour_processor.h"

#include <memory>
#include <string>
#include <vector>

namespace colour {

/// What a texture file says about its colour, for the "auto" rule.
struct FileColour {
  bool floatingPoint = false; ///< half, float or double samples
  bool taggedLinear = false;  ///< a PNG's gAMA 1.0
  /// The colour space the file's metadata names (an OpenEXR colorInteropID or oiio:ColorSpace
  /// string attribute); empty for none.
  std::string named;
  /// The file declares its values sRGB-encoded (a TIFF's EXIF colour space), whatever its
  /// sample type.
  bool taggedSrgb = false;
};

/// How a texture's stored values become the scene-linear values the renderer filters.
struct TextureDecoding {
  enum class Kind {
    AsStored,  ///< already scene-linear, or data: used as they are
    SrgbCurve, ///< the sRGB curve, through the exact tables of the texture's lookups
    Convert,   ///< `toSceneLinear`, once per texel when the texture is read
  };
  Kind kind = Kind::AsStored;
  std::string space;       ///< the config's name of the texture's space
  bool data = false;       ///< the space holds data (never converted)
  std::string sceneLinear; ///< the config's scene_linear space
  std::shared_ptr<const ColourProcessor> toSceneLinear;

  /// "sRGB - Texture to Linear Rec.709 (sRGB), exact sRGB curve", for --stats.
  std::string describe() const;
};

/// The decoding of a texture whose space is `requested`: "auto" (a space the file's metadata
/// names when the config has it; else files tagged sRGB are in the config's sRGB texture space,
/// floating-point files and files tagged linear scene_linear, other files the sRGB texture space),
/// "srgb" (the config's sRGB texture space), "linear" (scene_linear), or any colour space, alias or
/// role of the config. With the shipped config, "srgb", "linear" and "auto" without a named space
/// are decided without loading it. False with a one-line `error` for a config that cannot be loaded
/// or has no such space (then `known` holds the config's names, for a hint).
bool textureDecoding(const ColourContext &context, const std::string &requested,
                     const FileColour &file, TextureDecoding &out, std::string &error,
                     std::vector<std::string> *known = nullptr);

} // namespace colour
