// SPDX-License-Identifier: Apache-2.0
#pragma once

// OpenEXR header attributes as image metadata, and back.

#include "imagefile/image_metadata.h"

#include <ImfHeader.h>

namespace imagefile {

/// The pixel aspect ratio and the attributes of an OpenEXR header that do not describe its pixel
/// layout (describesExrLayout) or its colour (describesColour), each with its type and its value as
/// the header stores it. The standard string attributes take the names the other formats use:
/// "comments" is ImageDescription, "owner" Copyright, "capDate" DateTime (and back on writing).
ImageMetadata exrMetadata(const Imf::Header &header);

/// The colour space the header names: its colorInteropID string attribute, else its
/// oiio:ColorSpace (OpenImageIO's); empty for neither.
std::string exrColourSpace(const Imf::Header &header);

/// Puts `metadata` into an OpenEXR header: the pixel aspect ratio, string attributes, and the
/// attributes of other types as they were read (one whose type or value OpenEXR does not take is
/// left out).
void addExrMetadata(const ImageMetadata &metadata, Imf::Header &header);

} // namespace imagefile
