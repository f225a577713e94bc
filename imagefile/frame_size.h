// SPDX-License-Identifier: Apache-2.0
#pragma once

// An image file's frame size from its header alone, for what must know a plate's shape before
// its pixels are read (the canvas of a warp).

#include <string>

namespace imagefile {

/// The size of the frame uv 0 to 1 spans in the image file at `path` (an OpenEXR file's display
/// window, else the whole image), read from its header. False when the file cannot be read as an
/// image; reading the texture then says why.
bool readFrameSize(const std::string &path, int &width, int &height);

} // namespace imagefile
