// SPDX-License-Identifier: Apache-2.0
#include "colour/output_encoding.h"

#include "colour/conversion.h"

#include <utility>

namespace colour {
namespace {

// What the space's name and aliases say about the transfer wins; the config's declared encoding
// only fills in Linear when they leave it unknown.
ColourTag tagOf(const ColourConfig &config, const std::string &space) {
  ColourTag tag = ColourTag::of(space, config.aliases(space));
  if (tag.transfer == ColourTag::Transfer::Unknown && config.isLinear(space))
    tag.transfer = ColourTag::Transfer::Linear;
  return tag;
}

} // namespace

std::string OutputEncoding::describe() const {
  switch (kind) {
  case Kind::AsRendered:
    return tag.name.empty() ? "data, as rendered" : tag.name + ", as rendered";
  case Kind::SrgbCurve:
    return sceneLinear + " to " + tag.name + ", exact sRGB curve";
  case Kind::Convert:
    break;
  }
  // Convert is described by its processor; the tag's name stands in if there is none.
  return fromSceneLinear ? fromSceneLinear->description() : tag.name;
}

// Settles the request in order: data first, then the shipped shortcut, then a display and view,
// then a named space. `out` is reset at the start but may be partly filled on failure, so use it
// only after true. `known`, if given, receives the valid choices when a display, view or space
// name is not found.
bool outputEncoding(const ColourContext &context, const OutputColour &asked, bool integer,
                    bool data, OutputEncoding &out, std::string &error,
                    std::vector<std::string> *known) {
  out = OutputEncoding();
  if (data)
    return true;
  // "auto" depends on the file's sample type: integer files get srgb, others linear.
  const std::string wanted = asked.space == "auto" ? (integer ? "srgb" : "linear") : asked.space;
  // For the shipped config these two answers are fixed by constants, so no config has to be
  // loaded. A display request still needs the real one.
  if (context.shipped() && !asked.viaDisplay() && (wanted == "srgb" || wanted == "linear")) {
    const bool srgb = wanted == "srgb";
    out.kind = srgb ? OutputEncoding::Kind::SrgbCurve : OutputEncoding::Kind::AsRendered;
    out.sceneLinear = ColourContext::kShippedSceneLinear;
    out.tag = ColourTag::of(
        srgb ? ColourContext::kShippedSrgbTexture : ColourContext::kShippedSceneLinear,
        {srgb ? ColourContext::kShippedSrgbTextureId : ColourContext::kShippedSceneLinearId});
    return true;
  }
  std::string sceneLinear;
  const ColourConfig *config = sceneLinearConfig(context, "rendering", sceneLinear, error);
  if (config == nullptr)
    return false;
  out.sceneLinear = sceneLinear;
  if (asked.viaDisplay()) {
    // An empty name means the config's default; a given one is matched by displayName without
    // regard to case.
    const std::string display =
        asked.display.empty() ? config->defaultDisplay() : config->displayName(asked.display);
    if (display.empty()) {
      error = "\"" + asked.display + "\" is no display of " + config->path();
      if (known != nullptr)
        *known = config->displays();
      return false;
    }
    const std::string view =
        asked.view.empty() ? config->defaultView(display) : config->viewName(display, asked.view);
    if (view.empty()) {
      error = "\"" + asked.view + "\" is no view of display " + display + " in " + config->path();
      if (known != nullptr)
        *known = config->views(display);
      return false;
    }
    out.fromSceneLinear = config->displayProcessor(sceneLinear, display, view, asked.exposure,
                                                   asked.gamma, context.exact(), error);
    if (!out.fromSceneLinear)
      return false;
    out.kind = OutputEncoding::Kind::Convert;
    // The view is applied either way; without a known space, or with a data space, the output just
    // stays untagged.
    const std::string space = config->viewSpace(display, view);
    if (!space.empty() && !config->isData(space))
      out.tag = tagOf(*config, space);
    return true;
  }
  // "srgb" and "linear" are keywords here and win over spaces of the same name. The linear case
  // cannot be empty, since sceneLinearConfig has already refused a config without that role.
  std::string space = wanted == "srgb"     ? config->srgbTexture()
                      : wanted == "linear" ? sceneLinear
                                           : config->spaceName(wanted);
  if (space.empty()) {
    error = wanted == "srgb" ? config->path() + ": the config has no sRGB texture space (srgb_tx, "
                                                "sRGB - Texture or a color_picking role)"
                             : "\"" + asked.space + "\" is no colour space of " + config->path();
    // For "srgb" no list is offered, because the config lacks the space and the name was not
    // mistyped.
    if (known != nullptr && wanted != "srgb")
      *known = config->spaceNames();
    return false;
  }
  if (config->isData(space))
    return true; // data: as rendered, untagged
  out.tag = tagOf(*config, space);
  Conversion fromSceneLinear;
  if (!conversion(*config, sceneLinear, space, context.exact(), fromSceneLinear, error))
    return false;
  // The kinds correspond one to one; None becomes AsRendered, for instance when the space asked
  // for is scene_linear itself.
  out.kind = fromSceneLinear.kind == Conversion::Kind::SrgbCurve ? OutputEncoding::Kind::SrgbCurve
             : fromSceneLinear.kind == Conversion::Kind::Processor
                 ? OutputEncoding::Kind::Convert
                 : OutputEncoding::Kind::AsRendered;
  // Null unless the kind is Convert, as conversion() hands out a processor only for that case.
  out.fromSceneLinear = std::move(fromSceneLinear.processor);
  return true;
}

} // namespace colour
