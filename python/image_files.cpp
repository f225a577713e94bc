// SPDX-License-Identifier: Apache-2.0
#include "python/image_files.h"

#include "imagefile/image_file_output.h"
#include "imagefile/image_metadata.h"
#include "imagefile/output_format.h"
#include "imagefile/texture_file.h"
#include "python/array_images.h"
#include "python/python_errors.h"

#include <utility>
#include <vector>

namespace py = pybind11;
using namespace image;
using namespace imagefile;

namespace python {
namespace {

// Names match exactly, in lower case. No return follows the last test because raise() never
// returns.
TextureColorspace textureColorspace(const std::string &name) {
  if (name == "auto")
    return TextureColorspace::Auto;
  if (name == "srgb")
    return TextureColorspace::Srgb;
  if (name == "linear")
    return TextureColorspace::Linear;
  raise(ErrorKind::Argument, "colorspace: expected auto, srgb or linear, got \"" + name + "\"");
}

OutputColorspace outputColorspace(const std::string &name) {
  if (name == "auto")
    return OutputColorspace::Auto;
  if (name == "srgb")
    return OutputColorspace::Srgb;
  if (name == "linear")
    return OutputColorspace::Linear;
  raise(ErrorKind::Argument, "colorspace: expected auto, srgb or linear, got \"" + name + "\"");
}

} // namespace

py::array_t<float> readImage(const std::string &path, const std::string &colorspace, bool alpha,
                             const std::string &layer) {
  // The name is checked before the file is opened, so a bad colour space is a ValueError even if
  // the file does not exist.
  const TextureColorspace space = textureColorspace(colorspace);
  Texture texture;
  std::string error;
  bool read = false;
  {
    // Reading uses C++ objects alone, so the GIL is let go for it. The result is kept in a flag
    // and raised after the block, because raise() sets a Python error and needs the GIL back.
    const py::gil_scoped_release unlocked;
    read = readTextureFile(path, space, texture, error, {}, nullptr, alpha, layer);
  }
  if (!read)
    raise(ErrorKind::File, error);
  return arrayFromTexture(texture);
}

py::dict readMetadata(const std::string &path) {
  Texture texture;
  ImageMetadata metadata;
  std::string error;
  bool read = false;
  {
    const py::gil_scoped_release unlocked;
    // Uses the same reader as readImage, so a file that reader refuses raises OSError here too.
    // The texture is only there to satisfy the call and is dropped.
    read = readTextureFile(path, TextureColorspace::Auto, texture, error, {}, &metadata, false);
  }
  if (!read)
    raise(ErrorKind::File, error);
  py::dict attributes;
  for (const ImageMetadata::Attribute &a : metadata.attributes) {
    // Only string attributes are made into str. The others are handed over as raw bytes, which
    // need not be valid text.
    if (a.type == "string")
      attributes[py::str(a.name)] = py::str(a.value);
    else
      attributes[py::str(a.name)] = py::bytes(a.value);
  }
  py::dict result;
  result["pixel_aspect"] = metadata.pixelAspect;
  result["attributes"] = attributes;
  return result;
}

// Every argument is checked before the file is opened, so a ValueError leaves an existing target
// untouched.
void writeImage(const std::string &path, const py::array &array, const WriteOptions &options) {
  OutputSettings settings;
  std::string error;
  // The format comes first because both the depth check and the default depth depend on it.
  if (!formatFromPath(path, settings.format, error))
    raise(ErrorKind::Argument, error);
  if (options.depth) {
    if (!parseDepth(*options.depth, settings.depth))
      raise(ErrorKind::Argument,
            "depth: expected 8, 10, 12, 16, half or float, got \"" + *options.depth + "\"");
    if (!formatHolds(settings.format, settings.depth))
      raise(ErrorKind::Argument, std::string("depth: ") + formatName(settings.format) +
                                     " does not hold depth " + depthName(settings.depth));
  } else {
    settings.depth = defaultDepth(settings.format);
  }
  settings.colorspace = outputColorspace(options.colorspace);
  settings.data = options.data;
  // Only an explicit srgb contradicts data; auto and linear pass.
  if (options.data && settings.colorspace == OutputColorspace::Srgb)
    raise(ErrorKind::Argument, "colorspace: srgb with data=True: data are never sRGB-encoded");
  settings.threads = options.threads;
  Texture texture;
  // Auto here reads the array by its sample type: integers as sRGB codes, floats as linear light.
  // options.colorspace concerns the file's encoding alone.
  if (!textureFromArray(array, TextureColorspace::Auto, texture, error, "array"))
    raise(ErrorKind::Argument, error);
  // Alpha is written only if the array has it and the format can hold it; the repacking below
  // handles the case where just the first is true.
  settings.alpha = texture.alpha() != nullptr && formatHoldsAlpha(settings.format);
  ImageMetadata metadata;
  for (const auto &[name, value] : options.metadata)
    metadata.setText(name, value);

  bool written = false;
  {
    // The samples were copied into the texture above, so nothing in this block reads the caller's
    // array or needs the GIL.
    const py::gil_scoped_release unlocked;
    std::vector<float> rows = rowsFromTexture(texture);
    const int channels = texture.alpha() != nullptr ? 4 : 3;
    if (channels == 4 && !settings.alpha) {
      // A format without alpha (JPEG) gets the colour alone, as the command writes it.
      std::vector<float> rgb;
      // Four floats become three: two pixels shrink from 8 to 6. The colour was premultiplied, so
      // without its alpha it looks as if laid over black.
      rgb.reserve(rows.size() / 4 * 3);
      for (std::size_t i = 0; i < rows.size(); i += 4)
        rgb.insert(rgb.end(), rows.begin() + static_cast<std::ptrdiff_t>(i),
                   rows.begin() + static_cast<std::ptrdiff_t>(i + 3));
      rows = std::move(rgb);
    }
    // The tools' one write path. The format, depth and size were checked above: what fails here
    // is the file.
    ImageFileOutput file;
    // The chain stops at the first step that fails, and error then holds that step's message.
    // close() counts as a step, so a failure while finishing the file is reported like any other.
    written = file.open(path, texture.width(), texture.height(), settings, &metadata, error) &&
              file.writeRows(rows.data(), texture.height(), error) && file.close(error);
  }
  if (!written)
    raise(ErrorKind::File, error);
}

} // namespace python
