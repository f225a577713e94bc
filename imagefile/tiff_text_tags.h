// SPDX-License-Identifier: Apache-2.0
#pragma once

// The TIFF text tags carried as metadata, by the names the other formats use, and the XMP
// element that names a TIFF's colour space.

#include <tiffio.h>

#include <cstddef>
#include <string>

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

/// The XMP element (in OpenImageIO's namespace) whose text is the name of the colour space a
/// TIFF's values are in, as the writer records it.
inline constexpr const char kTiffXmpColourSpace[] = "oiio:ColorSpace";

/// The colour space an XMP packet of `size` bytes names in its kTiffXmpColourSpace element, its
/// character entities (&amp; &lt; &gt; &quot; &apos;) decoded; empty when it names none.
inline std::string tiffXmpColourSpace(const char *xmp, std::size_t size) {
  const std::string packet(xmp, size);
  const std::string open = std::string("<") + kTiffXmpColourSpace + ">";
  const std::string close = std::string("</") + kTiffXmpColourSpace + ">";
  const std::size_t start = packet.find(open);
  if (start == std::string::npos)
    return {};
  const std::size_t from = start + open.size();
  const std::size_t end = packet.find(close, from);
  if (end == std::string::npos)
    return {};
  static const struct {
    const char *entity;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string name;
  for (std::size_t i = from; i < end;) {
    bool decoded = false;
    if (packet[i] == '&')
      for (const auto &e : kEntities)
        if (packet.compare(i, std::char_traits<char>::length(e.entity), e.entity) == 0) {
          name += e.c;
          i += std::char_traits<char>::length(e.entity);
          decoded = true;
          break;
        }
    if (!decoded)
      name += packet[i++];
  }
  return name;
}

} // namespace imagefile
