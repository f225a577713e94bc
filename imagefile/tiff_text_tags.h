// SPDX-License-Identifier: Apache-2.0
#pragma once

// The TIFF text tags carried as metadata, by the names the other formats use.

#include <tiffio.h>

namespace imagefile {

/// The TIFF tags of text that the TIFF reader and writer carry as string attributes, by the
/// attribute names the other formats use.
struct TiffTextTag {
  const char *name;
  ttag_t tag;
};
inline constexpr TiffTextTag kTiffTextTags[] = {{"ImageDescription", TIFFTAG_IMAGEDESCRIPTION},
                                                {"Artist", TIFFTAG_ARTIST},
                                                {"DateTime", TIFFTAG_DATETIME},
                                                {"Copyright", TIFFTAG_COPYRIGHT},
                                                {"DocumentName", TIFFTAG_DOCUMENTNAME},
                                                {"HostComputer", TIFFTAG_HOSTCOMPUTER}};

} // namespace imagefile
