// SPDX-License-Identifier: Apache-2.0
#include "imagefile/output_format.h"

namespace imagefile {
namespace {

// Turns a path's extension into a file format, and says which sample depths and alpha each format
// takes and how its values are encoded. hasExtension and formatFromPath both rely on
// lowerExtension, so they agree on what counts as an extension. The depth functions are plain
// mappings without shared state, while encoding and srgb depend on the current colour context.
std::string lowerExtension(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // The comparison with start also rejects a dot in a folder name: in "v1.2/shot" the dot is at 2
  // and start is 5, so there is no extension.
  if (dot == std::string::npos || dot <= start) // none, or a leading dot (".hidden")
    return std::string();
  // A trailing dot, as in "shot.", gives an empty string, which callers treat as no extension.
  std::string ext = path.substr(dot + 1);
  // Only ASCII letters are folded, so the result does not depend on the locale.
  for (char &c : ext)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

} // namespace

bool hasExtension(const std::string &path) { return !lowerExtension(path).empty(); }

bool OutputSettings::encoding(colour::OutputEncoding &out, std::string &error) const {
  // DPX's code values are written as rendered under auto, whatever their depth.
  const bool integer =
      format != FileFormat::Dpx && (depth == OutputDepth::UInt8 || depth == OutputDepth::UInt16);
  return colour::outputEncoding(colour::currentContext(),
                                {colorspace.name, display, view, exposure, gamma}, integer, data,
                                out, error);
}

// A failed encoding also gives false and its error is dropped; call encoding directly to tell a
// bad colour space from one that is not sRGB.
bool OutputSettings::srgb() const {
  colour::OutputEncoding e;
  std::string error;
  return encoding(e, error) && e.kind == colour::OutputEncoding::Kind::SrgbCurve;
}

bool formatHoldsAlpha(FileFormat format) { return format != FileFormat::Jpeg; }

// On failure format keeps its previous value, so use it only after true.
bool formatFromPath(const std::string &path, FileFormat &format, std::string &error) {
  const std::string ext = lowerExtension(path);
  if (ext == "png")
    format = FileFormat::Png;
  else if (ext == "exr")
    format = FileFormat::Exr;
  else if (ext == "tif" || ext == "tiff")
    format = FileFormat::Tiff;
  else if (ext == "jpg" || ext == "jpeg")
    format = FileFormat::Jpeg;
  else if (ext == "dpx")
    format = FileFormat::Dpx;
  else {
    error = path + ": unknown image format " +
            (ext.empty() ? std::string("(no extension)") : "\"." + ext + "\"") +
            "; use .png, .exr, .tif, .tiff, .jpg, .jpeg or .dpx";
    return false;
  }
  return true;
}

// Each default must be a depth that formatHolds accepts for the same format. PNG and JPEG leave
// the switch for the shared 8-bit return.
OutputDepth defaultDepth(FileFormat format) {
  switch (format) {
  case FileFormat::Exr:
    return OutputDepth::Half;
  case FileFormat::Tiff:
    return OutputDepth::UInt16;
  case FileFormat::Dpx:
    return OutputDepth::UInt10;
  case FileFormat::Png:
  case FileFormat::Jpeg:
    break;
  }
  return OutputDepth::UInt8;
}

// Half is accepted for OpenEXR alone, and 10 and 12 bits for DPX alone. JPEG falls through to the
// last return, which takes 8 bits only.
bool formatHolds(FileFormat format, OutputDepth depth) {
  switch (format) {
  case FileFormat::Png:
    return depth == OutputDepth::UInt8 || depth == OutputDepth::UInt16;
  case FileFormat::Exr:
    return depth == OutputDepth::Half || depth == OutputDepth::Float;
  case FileFormat::Tiff:
    return depth == OutputDepth::UInt8 || depth == OutputDepth::UInt16 ||
           depth == OutputDepth::Float;
  case FileFormat::Dpx:
    return depth == OutputDepth::UInt8 || depth == OutputDepth::UInt10 ||
           depth == OutputDepth::UInt12 || depth == OutputDepth::UInt16;
  case FileFormat::Jpeg:
    break;
  }
  return depth == OutputDepth::UInt8;
}

// These names must stay the ones parseDepth accepts, so that a depth survives being printed and
// parsed again.
const char *depthName(OutputDepth depth) {
  switch (depth) {
  case OutputDepth::UInt8:
    return "8";
  case OutputDepth::UInt16:
    return "16";
  case OutputDepth::UInt10:
    return "10";
  case OutputDepth::UInt12:
    return "12";
  case OutputDepth::Half:
    return "half";
  case OutputDepth::Float:
    break;
  }
  return "float";
}

const char *formatName(FileFormat format) {
  switch (format) {
  case FileFormat::Png:
    return "PNG";
  case FileFormat::Exr:
    return "OpenEXR";
  case FileFormat::Tiff:
    return "TIFF";
  case FileFormat::Dpx:
    return "DPX";
  case FileFormat::Jpeg:
    break;
  }
  return "JPEG";
}

// Matching is exact and case-sensitive: "Half" or "8 " returns false and leaves depth unchanged.
// Whether a format can hold the depth is a separate question for formatHolds.
bool parseDepth(const std::string &text, OutputDepth &depth) {
  if (text == "8")
    depth = OutputDepth::UInt8;
  else if (text == "16")
    depth = OutputDepth::UInt16;
  else if (text == "10")
    depth = OutputDepth::UInt10;
  else if (text == "12")
    depth = OutputDepth::UInt12;
  else if (text == "half")
    depth = OutputDepth::Half;
  else if (text == "float")
    depth = OutputDepth::Float;
  else
    return false;
  return true;
}

} // namespace imagefile
