// SPDX-License-Identifier: Apache-2.0
#pragma once

// The colour tags an output file records about its colour space.

#include <array>
#include <string>
#include <vector>

namespace colour {

/// What an output file records about the colour space its values are in, for the writers: the
/// config's name of the space, its interop ID where it has one of the Color Interop Forum's
/// (`lin_ap1_scene`, `srgb_rec709_scene`, ...), and what that ID implies: the primaries and white
/// point, the transfer, and the H.273 code points PNG's cICP chunk takes. An empty name: the
/// values are data (or untagged), and the file says nothing about colour.
struct ColourTag {
  enum class Transfer {
    Unknown, ///< a log or other curve no format's tag names
    Linear,
    Srgb,   ///< the piecewise sRGB curve (IEC 61966-2-1)
    Bt1886, ///< gamma 2.4 (a Rec.709 display)
  };
  std::string name;
  std::string interopId;
  Transfer transfer = Transfer::Unknown;
  /// Red, green, blue and white as CIE xy pairs (OpenEXR's chromaticities); valid when
  /// hasPrimaries.
  bool hasPrimaries = false;
  std::array<float, 8> primaries{};
  /// H.273 colour primaries, transfer, matrix and full-range flag; primaries 0: none.
  std::array<int, 4> cicp{};

  /// The tag of the space `name` whose aliases are `aliases`: its interop ID is the first of its
  /// name and aliases (letter case ignored) that is a known one, and that gives the rest.
  static ColourTag of(const std::string &name, const std::vector<std::string> &aliases);
};

} // namespace colour
