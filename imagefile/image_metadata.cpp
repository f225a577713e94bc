// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_metadata.h"

#include <cstdio>

namespace imagefile {

// Edits and searches an ordered attribute list by linear scans, and classifies attribute names by
// exact, case-sensitive comparison. setText overwrites the first match in place, type included, so
// it adds no duplicate name. Both it and removeRecords can move or replace the vector's elements,
// so a pointer from find should not be kept across either call.
void ImageMetadata::setText(const std::string &name, const std::string &text) {
  for (Attribute &a : attributes)
    if (a.name == name) {
      a.type = "string";
      a.value = text;
      return;
    }
  attributes.push_back(Attribute{name, "string", text});
}

void ImageMetadata::removeRecords(const std::string &prefix) {
  // compare throws if `at` exceeds the text's size, so callers keep it at or below that; an empty
  // prefix matches everything.
  const auto isRecord = [&](const std::string &text, std::size_t at) {
    return text.compare(at, prefix.size(), prefix) == 0;
  };
  std::vector<Attribute> kept;
  kept.reserve(attributes.size());
  for (Attribute &a : attributes) {
    if (isRecord(a.name, 0))
      continue;
    if (a.name == "ImageDescription" && a.type == "string") {
      std::string lines;
      bool first = true;
      // `<=` also visits the empty line after a final newline, so "a\n" comes back unchanged.
      for (std::size_t at = 0; at <= a.value.size();) {
        std::size_t end = a.value.find('\n', at);
        if (end == std::string::npos)
          end = a.value.size();
        if (!isRecord(a.value, at)) {
          // `first`, not lines.empty(), decides the separator: for "\nb" the kept empty line
          // leaves `lines` empty, yet "b" still needs its newline.
          lines.append(first ? "" : "\n").append(a.value, at, end - at);
          first = false;
        }
        at = end + 1;
      }
      if (first || lines.empty())
        continue;
      a.value = std::move(lines);
    }
    kept.push_back(std::move(a));
  }
  attributes = std::move(kept);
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
    // Nine significant digits need at most 16 characters, so the text fits the buffer.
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
