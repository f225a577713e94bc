// SPDX-License-Identifier: Apache-2.0
#pragma once

// An OpenColorIO config as the programs use it: its spaces, displays and views, and processors.

#include "colour/colour_processor.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace colour {

/// An OpenColorIO config as the programs use it: its colour spaces (by name, alias or role,
/// letter case ignored), its displays and views, and the processors between them. Immutable once
/// loaded; many threads may use one at once.
///
/// The implementation on OpenColorIO is a library of its own, libradialwarp_ocio.so, which load()
/// opens at its first call: a program that never loads a config never loads OpenColorIO.
class ColourConfig {
public:
  virtual ~ColourConfig() = default;

  /// Loads and validates the config in `path`. Null, with a one-line `error` "PATH: cannot load
  /// the OpenColorIO config: REASON" (OpenColorIO's reason), when it cannot be read or is
  /// invalid.
  static std::shared_ptr<const ColourConfig> load(const std::string &path, std::string &error);

  const std::string &path() const { return path_; }

  /// The config's own name of the colour space `name` names (a name, an alias or a role); empty
  /// for none.
  virtual std::string spaceName(const std::string &name) const = 0;
  /// Every colour space's name, then every alias and role, for "did you mean" hints.
  virtual std::vector<std::string> spaceNames() const = 0;
  /// The aliases of the colour space named `space`.
  virtual std::vector<std::string> aliases(const std::string &space) const = 0;
  /// Whether the space holds data rather than colour (OpenColorIO's isdata): never converted.
  virtual bool isData(const std::string &space) const = 0;
  /// Whether the space's encoding is linear light ("scene-linear" or "display-linear").
  virtual bool isLinear(const std::string &space) const = 0;

  /// The space of the scene_linear role, where the renderer filters: empty when the config has
  /// no such role.
  virtual std::string sceneLinear() const = 0;
  /// The config's sRGB texture space, which 8- and 16-bit files are taken as: the space named
  /// or aliased "srgb_tx", "sRGB - Texture", "srgb_texture" or "Utility - sRGB - Texture", else
  /// the color_picking role's, else texture_paint's; empty when none of them is there.
  virtual std::string srgbTexture() const = 0;

  virtual std::vector<std::string> displays() const = 0;
  virtual std::string defaultDisplay() const = 0;
  /// The views of `display` (a display's name, letter case ignored); empty for an unknown one.
  virtual std::vector<std::string> views(const std::string &display) const = 0;
  virtual std::string defaultView(const std::string &display) const = 0;
  /// The config's own spelling of a display or view; empty for none.
  virtual std::string displayName(const std::string &display) const = 0;
  virtual std::string viewName(const std::string &display, const std::string &view) const = 0;

  /// The conversion from one colour space to another (names as spaceName takes them); `exact`
  /// asks for OpenColorIO's lossless optimisation, otherwise its default (which approximates
  /// logarithms, exponentials and powers). Null, with a one-line `error`, when OpenColorIO
  /// cannot make it.
  virtual std::shared_ptr<const ColourProcessor> processor(const std::string &from,
                                                           const std::string &to, bool exact,
                                                           std::string &error) const = 0;
  /// The conversion from the space `from` to what `display` shows through `view`, with a
  /// viewer's `exposure` (stops, applied in scene_linear) and `gamma` (the display's values
  /// raised to 1 / gamma; negative ones clamped to 0), as OpenColorIO's viewing pipeline has
  /// them.
  virtual std::shared_ptr<const ColourProcessor>
  displayProcessor(const std::string &from, const std::string &display, const std::string &view,
                   double exposure, double gamma, bool exact, std::string &error) const = 0;
  /// The colour space a display's view writes (its display colour space), for the output's tag;
  /// empty when the view names none.
  virtual std::string viewSpace(const std::string &display, const std::string &view) const = 0;

protected:
  explicit ColourConfig(std::string path) : path_(std::move(path)) {}

private:
  std::string path_;
};

} // namespace colour
