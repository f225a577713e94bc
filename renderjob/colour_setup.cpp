// SPDX-License-Identifier: Apache-2.0
#include "renderjob/colour_setup.h"

#include "colour/texture_decoding.h"
#include "text/nearest_name.h"

#include <algorithm>

namespace renderjob {

// Installs the process's colour context and tries the names in the options by building the
// conversions for them, keeping just the verdict. setUpColour must set the context before
// checkColourNames, which reads the current one. When a conversion fails, the config is asked for
// again: if it does not load, the result is 1 with that reason, otherwise 2 with the option to
// blame and a hint. colourNameHint prefers a near name and falls back on listing up to twelve
// known ones.
std::string colourNameHint(const std::string &given, const std::vector<std::string> &known,
                           bool space) {
  std::vector<std::string> words;
  if (space)
    words = {"auto", "srgb", "linear"};
  words.insert(words.end(), known.begin(), known.end());
  std::string near = text::didYouMean(given, words, "\"");
  if (!near.empty() || known.empty())
    return near;
  std::string names;
  const std::size_t shown = std::min<std::size_t>(known.size(), 12);
  for (std::size_t i = 0; i < shown; ++i)
    names += (i == 0 ? "" : ", ") + known[i];
  return " (it has: " + names + (shown < known.size() ? ", ..." : "") + ")";
}

int setUpColour(const RenderOptions &o, const imagefile::OutputSettings &output,
                std::string &error) {
  colour::setContext(o.colour);
  return checkColourNames(o, output, error);
}

int checkColourNames(const RenderOptions &o, const imagefile::OutputSettings &output,
                     std::string &error) {
  const colour::ColourContext &context = colour::currentContext();
  // Prefixes config load errors with the setting that chose the config; the option wins over the
  // environment, and the shipped config gets no prefix.
  const std::string source = !o.colour.configPath.empty() ? "--ocio-config: "
                             : context.shipped()          ? ""
                                                          : "$OCIO: ";
  // A config the user chose must load even if no name below needs it.
  if (!context.shipped() && context.config(error) == nullptr) {
    error = source + error;
    return 1;
  }
  const std::string &texture = o.textureColorspace.name;
  // These three names are accepted without asking for a decoding.
  if (texture != "auto" && texture != "srgb" && texture != "linear") {
    colour::TextureDecoding decoding;
    std::vector<std::string> known;
    if (!colour::textureDecoding(context, texture, {}, decoding, error, &known)) {
      // Kept apart from `error`, which still holds the decoding's message when the config does
      // load.
      std::string why;
      const bool loaded = context.config(why) != nullptr;
      // The decoding names the nearest name when there is one; else the config's names.
      const bool hinted = error.find(" (did you mean ") != std::string::npos;
      error = loaded ? "--texture-colorspace: " + error +
                           (hinted ? std::string() : colourNameHint(texture, known, true))
                     : source + why;
      return loaded ? 2 : 1;
    }
  }
  colour::OutputEncoding encoding;
  std::vector<std::string> known;
  if (!colour::outputEncoding(
          context,
          {output.colorspace.name, output.display, output.view, output.exposure, output.gamma},
          output.depth == imagefile::OutputDepth::UInt8 ||
              output.depth == imagefile::OutputDepth::UInt16,
          output.data, encoding, error, &known)) {
    std::string why;
    if (context.config(why) == nullptr) {
      error = source + why;
      return 1;
    }
    // The option to blame is partly read from the message: with a display or view given, the words
    // " is no view " select --view and anything else --display. Rewording that message in
    // outputEncoding would change the option named here, and with it the name the hint is for.
    const bool viaDisplay = !output.display.empty() || !output.view.empty();
    const std::string option = !viaDisplay ? "--output-colorspace"
                               : error.find(" is no view ") != std::string::npos ? "--view"
                                                                                 : "--display";
    const std::string &given = option == "--output-colorspace" ? output.colorspace.name
                               : option == "--view"            ? output.view
                                                               : output.display;
    error = option + ": " + error + colourNameHint(given, known, option == "--output-colorspace");
    return 2;
  }
  return 0;
}

} // namespace renderjob
