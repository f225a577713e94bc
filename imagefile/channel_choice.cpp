// SPDX-License-Identifier: Apache-2.0
#include "imagefile/channel_choice.h"

#include "text/quoting.h"

#include <algorithm>
#include <cctype>

namespace imagefile {
namespace {

using text::quoted;

// Picks colour and alpha channels by splitting each name at its last dot into a layer and a base
// name. chooseChannels looks up the known base names in one layer through find, then tries the
// possible colour sets in a fixed order until one fits. When none does, the message it builds
// lists the layers that channelLayers collects. A name such as "a.b.R" has layer "a.b" and base
// "R".
std::string layerOf(const std::string &name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string baseOf(const std::string &name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

bool sameIgnoringCase(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // toupper is undefined for negative values, which a plain char may hold, hence the
           // casts.
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

/// The full name of the channel of `layer` called `base`: the exact spelling first, then any
/// letter case; "" for none.
std::string find(const std::vector<std::string> &names, const std::string &layer,
                 const std::string &base) {
  std::string loose;
  for (const std::string &name : names) {
    // Layer names must match exactly; letter case is ignored in the base name alone.
    if (layerOf(name) != layer)
      continue;
    if (baseOf(name) == base)
      return name;
    // Keeps the first loose match but goes on looking, as an exact spelling may still follow.
    if (loose.empty() && sameIgnoringCase(baseOf(name), base))
      loose = name;
  }
  return loose;
}

std::string layerList(const std::vector<std::string> &names) {
  const std::vector<std::string> layers = channelLayers(names);
  if (layers.empty())
    return "it has no layers";
  std::string list;
  for (const std::string &layer : layers)
    list += (list.empty() ? "" : ", ") + layer;
  return "its layers: " + list + " (choose one with --layer)";
}

} // namespace

std::vector<std::string> channelLayers(const std::vector<std::string> &names) {
  std::vector<std::string> layers;
  for (const std::string &name : names) {
    const std::string layer = layerOf(name);
    if (!layer.empty())
      layers.push_back(layer);
  }
  std::sort(layers.begin(), layers.end());
  // unique drops adjacent duplicates only, so the sort has to come first.
  layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
  return layers;
}

bool chooseChannels(const std::vector<std::string> &names, const std::string &layer,
                    ChannelChoice &choice, std::string &why) {
  // Clears any earlier result; after a refusal further down, alpha may already be filled in.
  choice = ChannelChoice{};
  std::vector<std::string> inLayer;
  for (const std::string &name : names)
    if (layerOf(name) == layer)
      inLayer.push_back(name);
  // An empty layer passes even with no channels in it, so a file whose single channel is "depth.Z"
  // can still be taken as grey below.
  if (!layer.empty() && inLayer.empty()) {
    why = "has no layer " + quoted(layer) + "; " + layerList(names);
    return false;
  }
  const std::string r = find(names, layer, "R"), g = find(names, layer, "G"),
                    b = find(names, layer, "B");
  const std::string y = find(names, layer, "Y"), ry = find(names, layer, "RY"),
                    by = find(names, layer, "BY");
  choice.alpha = find(names, layer, "A");
  const int rgbCount = (r.empty() ? 0 : 1) + (g.empty() ? 0 : 1) + (b.empty() ? 0 : 1);
  if (rgbCount == 3) {
    choice.colour = {r, g, b};
  } else if (rgbCount == 2) {
    // Two of the three are refused even when the layer also has a Y channel, because this test
    // comes before the luminance ones.
    why = (layer.empty() ? std::string("has ") : "layer " + quoted(layer) + " has ") +
          (r.empty()   ? "G and B but no R"
           : g.empty() ? "R and B but no G"
                       : "R and G but no B") +
          " channel; it needs all three, or one for grey";
    return false;
  } else if (!y.empty() && !ry.empty() && !by.empty()) {
    choice.colour = {y, ry, by};
    choice.lumaChroma = true;
  } else if (!y.empty()) {
    // Y with only one of RY and BY also lands here and is read as grey.
    choice.colour = {y};
  } else if (rgbCount == 1) {
    choice.colour = {!r.empty() ? r : !g.empty() ? g : b};
  } else if ((inLayer.size() == 1 && inLayer[0] != choice.alpha) ||
             (inLayer.size() == 2 && !choice.alpha.empty())) {
    // One channel of another name (a matte, a depth): grey, with the alpha beside it.
    choice.colour = {inLayer[0] == choice.alpha ? inLayer[1] : inLayer[0]};
  } else if (layer.empty() && names.size() == 1) {
    // Reached by a lone "A", which the branch above leaves out as alpha, or by a lone channel
    // inside a layer. Its values become the grey, so alpha is cleared.
    choice.colour = {names[0]};
    choice.alpha.clear();
  } else {
    why = (layer.empty() ? std::string("has no R, G, B channels")
                         : "layer " + quoted(layer) + " has no R, G, B channels") +
          "; " + layerList(names);
    return false;
  }
  // Two channels both named "A" would otherwise give the same name as colour and as alpha.
  if (choice.colour.size() == 1 && choice.colour[0] == choice.alpha)
    choice.alpha.clear();
  return true;
}

} // namespace imagefile
