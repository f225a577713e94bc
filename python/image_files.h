// SPDX-License-Identifier: Apache-2.0
#pragma once

// Image files from Python: the commands' readers and their one write path (the streamed encoder
// into an output file that replaces the target only when complete).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <map>
#include <optional>
#include <string>

namespace python {

/// Reads an image file as the command reads a texture: the array of arrayFromTexture. Raises
/// OSError with the reader's message (naming the file) when it cannot be read.
pybind11::array_t<float> readImage(const std::string &path, const std::string &colorspace,
                                   bool alpha, const std::string &layer);

/// The file's metadata as the command carries it: {"pixel_aspect": float, "attributes":
/// {name: value}} (string attributes as str, others as the bytes OpenEXR stores).
pybind11::dict readMetadata(const std::string &path);

/// What writeImage is asked for beside the pixels.
struct WriteOptions {
  std::optional<std::string>
      depth; ///< "8", "10", "12", "16", "half", "float"; unset: the format's default
  std::string colorspace = "auto"; ///< "auto", "srgb" or "linear"
  bool data = false;               ///< the values are data (coordinates), never colour-encoded
  std::map<std::string, std::string> metadata; ///< string attributes
  int threads = 0;                             ///< 0: all cores
};

/// Writes an array (see array_images.h) to `path` in the format its extension names, as the
/// command writes its output; nothing is left on failure. ValueError for a bad argument, OSError
/// when the file cannot be written.
void writeImage(const std::string &path, const pybind11::array &array, const WriteOptions &options);

} // namespace python
