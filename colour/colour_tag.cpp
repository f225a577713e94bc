// SPDX-License-Identifier: Apache-2.0
#include "colour/colour_tag.h"

#include <strings.h>

namespace colour {
namespace {

using Primaries = std::array<float, 8>;
// Each array runs red x, red y, green x, green y, blue x, blue y, white x, white y, the order
// ColourTag::primaries promises.
constexpr Primaries kRec709 = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
constexpr Primaries kAp0 = {0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.077f, 0.32168f, 0.33767f};
constexpr Primaries kAp1 = {0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f};
// The primaries are the XYZ axes themselves; blue sits at (0, 0) because z = 1 - x - y is then 1.
constexpr Primaries kXyzD65 = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.3127f, 0.3290f};

// A cicp of all zeros marks a space for which no code points are given. The primaries pointer
// refers to the constants above and is copied by value into a tag.
struct Known {
  const char *id;
  ColourTag::Transfer transfer;
  const Primaries *primaries;
  std::array<int, 4> cicp;
};

/// The interop IDs this project tags with, and what each means.
const Known kKnown[] = {
    {"lin_ap0_scene", ColourTag::Transfer::Linear, &kAp0, {0, 0, 0, 0}},
    {"lin_ap1_scene", ColourTag::Transfer::Linear, &kAp1, {0, 0, 0, 0}},
    {"acescct_ap1_scene", ColourTag::Transfer::Unknown, &kAp1, {0, 0, 0, 0}},
    {"lin_rec709_scene", ColourTag::Transfer::Linear, &kRec709, {1, 8, 0, 1}},
    {"srgb_rec709_scene", ColourTag::Transfer::Srgb, &kRec709, {1, 13, 0, 1}},
    {"lin_ciexyzd65_scene", ColourTag::Transfer::Linear, &kXyzD65, {0, 0, 0, 0}},
    {"srgb_rec709_display", ColourTag::Transfer::Srgb, &kRec709, {1, 13, 0, 1}},
    {"g24_rec709_display", ColourTag::Transfer::Bt1886, &kRec709, {1, 1, 0, 1}},
};

} // namespace

// The outer loop runs over the names, so their order decides, not the table's. For "ACEScg" with
// aliases "ACES - ACEScg" and "lin_ap1_scene", the third candidate matches. Without a match the
// tag keeps its name and the defaults elsewhere.
ColourTag ColourTag::of(const std::string &name, const std::vector<std::string> &aliases) {
  ColourTag tag;
  tag.name = name;
  std::vector<std::string> candidates{name};
  candidates.insert(candidates.end(), aliases.begin(), aliases.end());
  for (const std::string &candidate : candidates)
    for (const Known &known : kKnown)
      if (strcasecmp(candidate.c_str(), known.id) == 0) {
        // The table's spelling is stored, whatever letter case the alias had.
        tag.interopId = known.id;
        tag.transfer = known.transfer;
        tag.hasPrimaries = true;
        tag.primaries = *known.primaries;
        tag.cicp = known.cicp;
        return tag;
      }
  return tag;
}

} // namespace colour
