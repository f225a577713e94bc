// SPDX-License-Identifier: Apache-2.0
#pragma once

// Image metadata: what a file says about its image beyond its pixels, carried from a texture to the
// output.

#include <string>
#include <vector>

namespace imagefile {

/// What an image file says about its image beyond its pixels and their layout: the pixel aspect
/// ratio and attributes such as a camera, a timecode or a pipeline's own stamps (OpenEXR header
/// attributes, PNG text chunks, TIFF description, artist and date tags). Carried from a texture to
/// the output, where the output's format can hold them.
struct ImageMetadata {
  /// One attribute: its name, its type ("string" for text, which every format that holds
  /// attributes takes; else OpenEXR's type name, "float", "timecode", "m44f", ..., which only
  /// OpenEXR holds), and its value: the characters of a string, else the value as OpenEXR
  /// stores it in a file's header.
  struct Attribute {
    std::string name;
    std::string type;
    std::string value;
  };

  double pixelAspect = 1.0; ///< width over height of a pixel
  std::vector<Attribute> attributes;

  /// Sets a string attribute, replacing one of the same name.
  void setText(const std::string &name, const std::string &text);
  /// Removes the records whose names start with `prefix` (a render's record of how it was made):
  /// the attributes of those names, and the lines of the description ("ImageDescription") that
  /// start with it, where a TIFF file keeps its other attributes as "name: value" lines. A
  /// description left empty is removed.
  void removeRecords(const std::string &prefix);
  /// The attribute named `name`, or null.
  const Attribute *find(const std::string &name) const;
  /// "PixelAspectRatio 2, camera, smpte:TimeCode, ...": the pixel aspect ratio when it is not 1,
  /// and the attributes' names, for --stats; "" for none.
  std::string describe() const;
};

/// Whether an OpenEXR header attribute describes the file's pixel layout or compression (which
/// the output's own settings decide), or names the program that wrote the file and its commands
/// (Software, Exif:ImageHistory): such attributes are not carried to another file.
bool describesExrLayout(const std::string &name);

/// Whether an OpenEXR header attribute says what colour space the values are in
/// (chromaticities, colorInteropID, oiio:ColorSpace): the output's own encoding decides those, so
/// they are read as the texture's colour (ImageFileInfo::namedColourSpace), not carried.
bool describesColour(const std::string &name);

} // namespace imagefile
