// SPDX-License-Identifier: Apache-2.0
#pragma once

// The choice of an image file's channels, by name, for a texture's colour and alpha.

#include <string>
#include <vector>

namespace imagefile {

/// Which of an image file's channels, found by name, make a texture's colour and alpha. Every
/// reader names its file's channels ("R", "G", "B", "A", "Y", or an OpenEXR file's own names such
/// as "beauty.R") and takes the ones chosen here, never the first so many.
struct ChannelChoice {
  /// The channels whose values are the colour: three (red, green, blue), one (grey), or, with
  /// lumaChroma, the luminance and the two chroma channels (Y, RY, BY) in that order.
  std::vector<std::string> colour;
  /// The alpha channel, or "" for none.
  std::string alpha;
  /// Whether colour holds Y, RY and BY, to be converted to RGB as OpenEXR's RGBA interface does.
  bool lumaChroma = false;
};

/// Chooses the colour and alpha channels of `layer` ("" for the channels without a layer name)
/// among `names` (the file's channels; a channel's layer is the part of its name before the last
/// dot). Within the layer, and ignoring letter case (an exact match wins):
///   R, G and B give colour, and A alpha when there is one;
///   else Y, RY and BY give luminance-chroma colour, Y alone grey;
///   else R alone (R A) gives grey; else a layer of one channel gives grey from it;
///   a file of one channel, whatever its name, gives grey when no layer is asked for.
/// False, with `why` set to one line, for two of R, G and B without the third, a layer that is
/// not there, or one with none of the above; the line lists the file's layers ("has no R, G, B
/// channels; its layers: beauty, diffuse (choose one with --layer)").
bool chooseChannels(const std::vector<std::string> &names, const std::string &layer,
                    ChannelChoice &choice, std::string &why);

/// The distinct layer names among `names`, sorted; channels without a layer are left out.
std::vector<std::string> channelLayers(const std::vector<std::string> &names);

} // namespace imagefile
