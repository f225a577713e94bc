// SPDX-License-Identifier: Apache-2.0
#pragma once

// Output formats and settings: the format an extension names, its depths, colour and metadata.

#include "colour/output_encoding.h"

#include <string>

namespace imagefile {

/// Image file formats the renderer writes, chosen by the output file's extension.
enum class FileFormat { Png, Exr, Tiff, Jpeg, Dpx };

/// Sample types of an output file. 10- and 12-bit samples are DPX's (their codes held in 16-bit
/// words by the encoder).
enum class OutputDepth { UInt8, UInt16, Half, Float, UInt10, UInt12 };

/// What the output's values are to be encoded as: a colour space of the OpenColorIO config in
/// use (a name, alias or role), or "auto" (the config's sRGB texture space for 8- and 16-bit
/// files, scene_linear for half and float), "srgb" (the sRGB texture space) or "linear"
/// (scene_linear, as rendered); "auto" is scene_linear for DPX too, whose code values are
/// written as rendered. See colour/output_encoding.h.
struct OutputColorspace {
  std::string name = "auto";

  static const OutputColorspace Auto, Srgb, Linear;
  bool operator==(const OutputColorspace &other) const { return name == other.name; }
  bool operator!=(const OutputColorspace &other) const { return name != other.name; }
};
inline const OutputColorspace OutputColorspace::Auto{"auto"};
inline const OutputColorspace OutputColorspace::Srgb{"srgb"};
inline const OutputColorspace OutputColorspace::Linear{"linear"};

/// Every output depth, in the order options and messages list them.
constexpr OutputDepth kOutputDepths[] = {OutputDepth::UInt8,  OutputDepth::UInt10,
                                         OutputDepth::UInt12, OutputDepth::UInt16,
                                         OutputDepth::Half,   OutputDepth::Float};

/// The colour space's name in options and the preview.
inline const char *colorspaceName(const OutputColorspace &colorspace) {
  return colorspace.name.c_str();
}

/// A rectangle of pixel positions: columns x to x + width - 1, rows y to y + height - 1.
struct PixelWindow {
  int x = 0, y = 0, width = 0, height = 0;
};

/// The resolved form of an output: format, depth, and whether values are sRGB-encoded.
struct OutputSettings {
  FileFormat format = FileFormat::Png;
  OutputDepth depth = OutputDepth::UInt8;
  OutputColorspace colorspace = OutputColorspace::Auto;
  /// A display and view of the config to write the image through instead (either may be empty:
  /// the config's default display, the display's default view); both empty for `colorspace`.
  std::string display, view;
  /// Through a display and view: a viewer's exposure (stops) and gamma, as OutputColour's.
  double exposure = 0.0, gamma = 1.0;
  /// The values are data (texture coordinates of an ST map, say), not colour: they are written
  /// as rendered, never sRGB-encoded, and the file is not tagged as sRGB, whatever `colorspace`.
  bool data = false;
  int threads = 0; ///< encoding threads, 0 = all cores
  /// The rendered rows carry an alpha (red, green, blue, alpha; colour premultiplied) and the file
  /// gets one: OpenEXR as it is, PNG and TIFF with the colour divided by alpha where it is above
  /// 0. Only for formats that hold one (formatHoldsAlpha).
  bool alpha = false;
  /// The display window (what uv 0 to 1 spans) in pixels of the image written, relative to its
  /// top-left pixel: inside it with overscan, reaching beyond it for a region of a larger image. A
  /// width of 0: the image itself. Only OpenEXR records it (as the display window, with the image
  /// as the data window around it); other formats write the image alone.
  PixelWindow displayWindow;
  /// Where the display window starts in the file's own coordinates (OpenEXR's): (0, 0) but for
  /// an output that keeps its plate's windows, whatever their origins.
  int displayOriginX = 0, displayOriginY = 0;

  /// How values are encoded and the file tagged (colour::outputEncoding with the process's
  /// colour context): false, with a one-line `error`, for a space, display or view the config
  /// lacks or a config that cannot be loaded.
  bool encoding(colour::OutputEncoding &out, std::string &error) const;
  /// Whether values are sRGB-encoded through the exact tables on writing: never for data, else
  /// per the encoding (today's "srgb", and "auto" at 8 and 16 bits, with the shipped config).
  bool srgb() const;
};

/// Whether files of `format` hold an alpha channel: OpenEXR, PNG, TIFF and DPX; JPEG does not.
bool formatHoldsAlpha(FileFormat format);

/// The format for `path` by its extension (.png, .exr, .tif, .tiff, .jpg, .jpeg, .dpx; any letter
/// case). False, with a one-line `error` naming the path, for any other extension or none.
bool formatFromPath(const std::string &path, FileFormat &format, std::string &error);

/// Whether the last component of `path` has an extension (a '.' after its first character).
bool hasExtension(const std::string &path);

/// The depth a format is written at when none is asked for: 8-bit for PNG and JPEG, half for
/// OpenEXR, 16-bit for TIFF, 10-bit for DPX.
OutputDepth defaultDepth(FileFormat format);

/// Whether `format` can hold `depth`: PNG 8 or 16, OpenEXR half or float, TIFF 8, 16 or float,
/// JPEG 8, DPX 8, 10, 12 or 16.
bool formatHolds(FileFormat format, OutputDepth depth);

/// "8", "10", "12", "16", "half", "float"; and "PNG", "OpenEXR", "TIFF", "JPEG", "DPX".
const char *depthName(OutputDepth depth);
const char *formatName(FileFormat format);

/// Parses "8", "10", "12", "16", "half" or "float".
bool parseDepth(const std::string &text, OutputDepth &depth);

} // namespace imagefile
