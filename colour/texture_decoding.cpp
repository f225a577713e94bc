// SPDX-License-Identifier: Apache-2.0
#include "colour/texture_decoding.h"

#include "colour/conversion.h"
#include "text/nearest_name.h"

#include <utility>

#include <strings.h>

namespace colour {

// Works out how a texture's stored values become scene-linear and words the result.
// textureDecoding first settles a wanted space from the request, the file's tags and the name in
// its metadata. It answers from the shipped constants when those suffice; otherwise it gets the
// config, resolves the name there and asks for a conversion. describe() reads the fields this
// fills in, with `kind` choosing the wording.
std::string TextureDecoding::describe() const {
  switch (kind) {
  case Kind::AsStored:
    return space + (data ? ", data: not converted" : ", as stored");
  case Kind::SrgbCurve:
    return space + " to " + sceneLinear + ", exact sRGB curve";
  case Kind::Convert:
    break;
  }
  return toSceneLinear ? toSceneLinear->description() : space;
}

bool textureDecoding(const ColourContext &context, const std::string &requested,
                     const FileColour &file, TextureDecoding &out, std::string &error,
                     std::vector<std::string> *known) {
  const bool automatic = requested == "auto";
  // An sRGB tag outranks both linear signs: a half-float file tagged sRGB gives false here, so
  // "auto" becomes "srgb".
  const bool linearRule = (file.floatingPoint || file.taggedLinear) && !file.taggedSrgb;
  const std::string wantedByRule =
      automatic ? (linearRule ? "linear" : "srgb") : requested; // before metadata
  // With the shipped config, a file that names one of its two default spaces (as this
  // project's outputs do) needs no config either.
  std::string wanted = wantedByRule;
  // The metadata's name counts only under "auto"; an explicit request overrides it.
  bool named = automatic && !file.named.empty();
  if (named && context.shipped())
    for (const char *name :
         {ColourContext::kShippedSceneLinear, ColourContext::kShippedSceneLinearId})
      if (strcasecmp(file.named.c_str(), name) == 0) {
        wanted = "linear";
        // Clearing `named` is what lets the shortcut below run. A name left set has to be looked
        // up in the config.
        named = false;
      }
  if (named && context.shipped())
    for (const char *name :
         {ColourContext::kShippedSrgbTexture, ColourContext::kShippedSrgbTextureId})
      if (strcasecmp(file.named.c_str(), name) == 0) {
        wanted = "srgb";
        named = false;
      }
  if (context.shipped() && !named && (wanted == "srgb" || wanted == "linear")) {
    // Starts from defaults so that a reused `out` keeps no data flag or processor from an earlier
    // call.
    out = TextureDecoding();
    out.kind =
        wanted == "srgb" ? TextureDecoding::Kind::SrgbCurve : TextureDecoding::Kind::AsStored;
    out.space =
        wanted == "srgb" ? ColourContext::kShippedSrgbTexture : ColourContext::kShippedSceneLinear;
    out.sceneLinear = ColourContext::kShippedSceneLinear;
    return true;
  }
  std::string sceneLinear;
  const ColourConfig *config = sceneLinearConfig(context, "filtering", sceneLinear, error);
  if (config == nullptr)
    return false;
  std::string space;
  if (named)
    space = config->spaceName(file.named); // a name the config does not know is ignored
  // Still empty when the metadata named nothing or an unknown space. `wanted` then holds the
  // rule's choice, so a floating-point file without an sRGB tag falls back to scene_linear.
  if (space.empty()) {
    if (wanted == "srgb") {
      space = config->srgbTexture();
      if (space.empty()) {
        error = config->path() + ": the config has no sRGB texture space (srgb_tx, sRGB - "
                                 "Texture or a color_picking role); name the space";
        return false;
      }
    } else if (wanted == "linear") {
      space = sceneLinear;
    } else {
      space = config->spaceName(wanted);
    }
  }
  if (space.empty()) {
    // The hint may also suggest the three keywords, but `known` receives the config's names alone.
    std::vector<std::string> names{"auto", "srgb", "linear"};
    const std::vector<std::string> spaces = config->spaceNames();
    names.insert(names.end(), spaces.begin(), spaces.end());
    error = "\"" + requested + "\" is no colour space of " + config->path() +
            text::didYouMean(requested, names, "\"");
    if (known != nullptr)
      *known = spaces;
    return false;
  }
  out = TextureDecoding();
  out.space = space;
  out.sceneLinear = sceneLinear;
  // Data keeps the default AsStored kind and returns before a conversion is sought.
  if (config->isData(space)) {
    out.data = true;
    return true;
  }
  Conversion toSceneLinear;
  if (!conversion(*config, space, sceneLinear, context.exact(), toSceneLinear, error))
    return false;
  out.kind = toSceneLinear.kind == Conversion::Kind::SrgbCurve   ? TextureDecoding::Kind::SrgbCurve
             : toSceneLinear.kind == Conversion::Kind::Processor ? TextureDecoding::Kind::Convert
                                                                 : TextureDecoding::Kind::AsStored;
  out.toSceneLinear = std::move(toSceneLinear.processor);
  return true;
}

} // namespace colour
