// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_metadata.h"

#include <cstdio>

namespace imagefile {

void ImageMetadata::setText(const std::string &name, const std::string &text) {
  for (Attribute &a : attributes)
    if (a.name == name) {
      a.type = "string";
      a.value = text;
      return;
    }
  attributes.push_back(Attribute{name, "string", text});
}

const ImageMetadata::Attribute *ImageMetadata::find(const std::string &name) const {
  for (const Attribute &a : attributes)
    if (a.name == name)
      return &a;
  return nullptr;
}

std::string ImageMetadata::describe() const {
  std::string text;
  if (pixelAspect != 1.0) {
    char aspect[40];
    std::snprintf(aspect, sizeof aspect, "PixelAspectRatio %.9g", pixelAspect);
    text = aspect;
  }
  for (const Attribute &a : attributes)
    text += (text.empty() ? "" : ", ") + a.name;
  return text;
}

bool describesColour(const std::string &name) {
  return name == "chromaticities" || name == "colorInteropID" || name == "oiio:ColorSpace";
}

bool describesExrLayout(const std::string &name) {
  static const char *const names[] = {"Software",   "Exif:ImageHistory",
                                      "channels",   "compression",
                                      "dataWindow", "displayWindow",
                                      "lineOrder",  "pixelAspectRatio",
                                      "tiles",      "type",
                                      "chunkCount", "version",
                                      "name",       "view",
                                      "multiView",  "dwaCompressionLevel"};
  for (const char *n : names)
    if (name == n)
      return true;
  return false;
}

} // namespace imagefile
