// SPDX-License-Identifier: Apache-2.0
// libradialwarp_ocio.so: ColourConfig and ColourProcessor on OpenColorIO, the only code that links
// it; ColourConfig::load opens this library when a config is first needed.
//
// Written for OpenColorIO 2.1 (Debian 12). Where later releases differ: 2.1 has no built-in
// configs (Config::CreateFromBuiltinConfig and "ocio://" URIs are 2.2), so the project ships its
// own config file made of built-in transforms; no Config::isColorSpaceLinear (2.2), so linearity
// is read from a space's encoding; and no interop IDs on colour spaces (ColorSpace::getInteropID
// is 2.5), so an output's interop ID comes from the names and aliases of its space
// (colour_tag.h).
#include "colour/colour_config.h"
#include "colour/colour_processor.h"

#include <OpenColorIO/OpenColorAppHelpers.h>
#include <OpenColorIO/OpenColorIO.h>

#include <cmath>
#include <cstdio>

#include <cstring>
#include <exception>
#include <utility>

#include <strings.h>

namespace colour {
namespace {

namespace OCIO = OCIO_NAMESPACE;

/// OpenColorIO's messages can span lines: one line, for the tools' one-line errors.
std::string oneLine(const char *what) {
  std::string line;
  // Each line break becomes one space, so "a\nb\n" turns into "a b " here and loses its trailing
  // space below.
  for (const char *c = what; *c != '\0'; ++c)
    line += (*c == '\n' || *c == '\r') ? ' ' : *c;
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

// Ignores case, as OpenColorIO does when it looks names up. A null `a` matches nothing, not even
// an empty `b`.
bool sameName(const char *a, const std::string &b) {
  return a != nullptr && strcasecmp(a, b.c_str()) == 0;
}

/// A CPU processor of OpenColorIO.
class OcioProcessor final : public ColourProcessor {
public:
  // `noOp` is handed to the base class, where noOp() reads it; the processor is shared, not
  // copied.
  OcioProcessor(OCIO::ConstCPUProcessorRcPtr cpu, std::string description, bool noOp)
      : ColourProcessor(std::move(description), noOp), cpu_(std::move(cpu)) {}
  // Changes the three floats in place. A no-op leaves them untouched without calling the library.
  void applyRgb(float *rgb) const override {
    if (!noOp())
      cpu_->applyRGB(rgb);
  }

protected:
  void applyPacked(float *values, std::size_t pixels, int channels) const override {
    // The pixels are described as an image one row high, with `channels` interleaved floats each.
    // The descriptor only points at `values`, so apply works in place and the buffer must hold
    // pixels * channels floats.
    OCIO::PackedImageDesc desc(values, static_cast<long>(pixels), 1, channels);
    cpu_->apply(desc);
  }

private:
  OCIO::ConstCPUProcessorRcPtr cpu_;
};

// Finishes both processor() and displayProcessor(). It has no try block of its own: an exception
// from OpenColorIO passes to the caller's handler, which turns it into `error`.
std::shared_ptr<const ColourProcessor> makeProcessor(const OCIO::ConstProcessorRcPtr &processor,
                                                     bool exact, std::string description) {
  // The suffix tells the two kinds of processor apart in messages, as in "a to b, OpenColorIO
  // lossless".
  description += exact ? ", OpenColorIO lossless" : ", OpenColorIO optimised";
  // Lossless optimisation merges steps only where the result stays the same, while the default set
  // may trade a little accuracy for speed. Whether it is a no-op is asked of the processor before
  // this optimisation.
  return std::make_shared<OcioProcessor>(
      processor->getOptimizedCPUProcessor(exact ? OCIO::OPTIMIZATION_LOSSLESS
                                                : OCIO::OPTIMIZATION_DEFAULT),
      std::move(description), processor->isNoOp());
}

/// A config of OpenColorIO (see ColourConfig).
class OcioConfig final : public ColourConfig {
public:
  OcioConfig(std::string path, OCIO::ConstConfigRcPtr config)
      : ColourConfig(std::move(path)), config_(std::move(config)) {}
  std::string spaceName(const std::string &name) const override;
  std::vector<std::string> spaceNames() const override;
  std::vector<std::string> aliases(const std::string &space) const override;
  bool isData(const std::string &space) const override;
  bool isLinear(const std::string &space) const override;
  std::string sceneLinear() const override;
  std::string srgbTexture() const override;
  std::vector<std::string> displays() const override;
  std::string defaultDisplay() const override;
  std::vector<std::string> views(const std::string &display) const override;
  std::string defaultView(const std::string &display) const override;
  std::string displayName(const std::string &display) const override;
  std::string viewName(const std::string &display, const std::string &view) const override;
  std::shared_ptr<const ColourProcessor> processor(const std::string &from, const std::string &to,
                                                   bool exact, std::string &error) const override;
  std::shared_ptr<const ColourProcessor>
  displayProcessor(const std::string &from, const std::string &display, const std::string &view,
                   double exposure, double gamma, bool exact, std::string &error) const override;
  std::string viewSpace(const std::string &display, const std::string &view) const override;

private:
  OCIO::ConstConfigRcPtr config_;
};

} // namespace

// Turns a name, alias or role into the space's own name, since getColorSpace resolves all three.
// Empty means there is no such space. The other methods rely on this so that names can be compared
// directly afterwards.
std::string OcioConfig::spaceName(const std::string &name) const {
  if (name.empty())
    return {};
  const OCIO::ConstColorSpaceRcPtr space = config_->getColorSpace(name.c_str());
  return space ? space->getName() : std::string();
}

// Lists whatever spaceName would accept: first the spaces' own names, then their aliases, then the
// roles. A space can therefore appear several times under different names.
std::vector<std::string> OcioConfig::spaceNames() const {
  const OCIO::Config &c = *config_;
  std::vector<std::string> names;
  const int count = c.getNumColorSpaces();
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    names.emplace_back(c.getColorSpaceNameByIndex(i));
  // A second pass, so that aliases come after all the main names instead of between them.
  for (int i = 0; i < count; ++i) {
    const OCIO::ConstColorSpaceRcPtr space = c.getColorSpace(c.getColorSpaceNameByIndex(i));
    for (std::size_t a = 0; space && a < space->getNumAliases(); ++a)
      names.emplace_back(space->getAlias(a));
  }
  for (int i = 0; i < c.getNumRoles(); ++i)
    names.emplace_back(c.getRoleName(i));
  return names;
}

// An unknown space gives an empty list, because the loop condition tests the pointer before it is
// used.
std::vector<std::string> OcioConfig::aliases(const std::string &space) const {
  std::vector<std::string> names;
  const OCIO::ConstColorSpaceRcPtr s = config_->getColorSpace(space.c_str());
  for (std::size_t a = 0; s && a < s->getNumAliases(); ++a)
    names.emplace_back(s->getAlias(a));
  return names;
}

// A space counts as data if it is flagged so or if its encoding says "data"; either is enough,
// since a config may set just one of them. An unknown space is not data.
bool OcioConfig::isData(const std::string &space) const {
  const OCIO::ConstColorSpaceRcPtr s = config_->getColorSpace(space.c_str());
  return s && (s->isData() || sameName(s->getEncoding(), "data"));
}

// Trusts the encoding the config declares and does not test the transform, so a linear space
// without an encoding yields false.
bool OcioConfig::isLinear(const std::string &space) const {
  const OCIO::ConstColorSpaceRcPtr s = config_->getColorSpace(space.c_str());
  return s && (sameName(s->getEncoding(), "scene-linear") ||
               sameName(s->getEncoding(), "display-linear"));
}

std::string OcioConfig::sceneLinear() const { return spaceName(OCIO::ROLE_SCENE_LINEAR); }

// The first candidate the config knows wins, so order matters: specific names come before the two
// roles, which a config may point at some other space. The result is the space's own name, not the
// candidate: if "srgb_tx" is an alias of "sRGB - Texture", the latter is returned. Callers that
// need the actual curve check it with isSrgbCurve.
std::string OcioConfig::srgbTexture() const {
  for (const char *name : {"srgb_tx", "sRGB - Texture", "srgb_texture", "Utility - sRGB - Texture",
                           OCIO::ROLE_COLOR_PICKING, OCIO::ROLE_TEXTURE_PAINT}) {
    std::string found = spaceName(name);
    if (!found.empty())
      return found;
  }
  return {};
}

std::vector<std::string> OcioConfig::displays() const {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(config_->getNumDisplays()));
  for (int i = 0; i < config_->getNumDisplays(); ++i)
    names.emplace_back(config_->getDisplay(i));
  return names;
}

std::string OcioConfig::defaultDisplay() const { return config_->getDefaultDisplay(); }

// Finds a display without regard to case and returns it in the config's spelling, or empty if
// there is none. The view methods and displayProcessor go through here before they pass a display
// to OpenColorIO.
std::string OcioConfig::displayName(const std::string &display) const {
  for (const std::string &name : displays())
    if (sameName(name.c_str(), display))
      return name;
  return {};
}

// Empty for an unknown display as well as for one without views; use displayName to tell the two
// apart.
std::vector<std::string> OcioConfig::views(const std::string &display) const {
  std::vector<std::string> names;
  const std::string d = displayName(display);
  if (d.empty())
    return names;
  for (int i = 0; i < config_->getNumViews(d.c_str()); ++i)
    names.emplace_back(config_->getView(d.c_str(), i));
  return names;
}

// The unknown display is caught here, so the library is only asked about displays it has.
std::string OcioConfig::defaultView(const std::string &display) const {
  const std::string d = displayName(display);
  return d.empty() ? std::string() : config_->getDefaultView(d.c_str());
}

// Searches only the views of this display, so a view that exists on another display is not found.
std::string OcioConfig::viewName(const std::string &display, const std::string &view) const {
  for (const std::string &name : views(display))
    if (sameName(name.c_str(), view))
      return name;
  return {};
}

// Names the space a view's values end up in, from which output files are tagged. Empty if the
// display or view is unknown, or if the view names no space that the config can find.
std::string OcioConfig::viewSpace(const std::string &display, const std::string &view) const {
  const std::string d = displayName(display);
  const std::string v = viewName(display, view);
  if (d.empty() || v.empty())
    return {};
  const char *space = config_->getDisplayViewColorSpaceName(d.c_str(), v.c_str());
  if (space == nullptr || *space == '\0')
    return {};
  // A view can hold this token instead of a space, meaning that the display's own name is the name
  // of its colour space. One view definition can so serve several displays, and the token itself
  // must not be looked up as a space.
  if (std::strcmp(space, OCIO::OCIO_VIEW_USE_DISPLAY_NAME) == 0)
    return spaceName(d);
  return spaceName(space);
}

std::shared_ptr<const ColourProcessor> OcioConfig::processor(const std::string &from,
                                                             const std::string &to, bool exact,
                                                             std::string &error) const {
  try {
    // Aliases and roles are resolved first, so the description names the actual spaces, while the
    // error below repeats the names as the caller gave them.
    const std::string a = spaceName(from), b = spaceName(to);
    return makeProcessor(config_->getProcessor(a.c_str(), b.c_str()), exact, a + " to " + b);
  } catch (const std::exception &e) {
    error = "OpenColorIO cannot convert " + from + " to " + to + ": " + oneLine(e.what());
  }
  // Reached only after an exception, with `error` set; on success `error` is left as it was.
  return nullptr;
}

std::shared_ptr<const ColourProcessor>
OcioConfig::displayProcessor(const std::string &from, const std::string &display,
                             const std::string &view, double exposure, double gamma, bool exact,
                             std::string &error) const {
  try {
    const std::string a = spaceName(from), d = displayName(display), v = viewName(display, view);
    OCIO::DisplayViewTransformRcPtr transform = OCIO::DisplayViewTransform::Create();
    transform->setSrc(a.c_str());
    transform->setDisplay(d.c_str());
    transform->setView(v.c_str());
    std::string description = a + " to display " + d + ", view " + v;
    // With neutral settings the view is used directly, so no extra matrix or power step enters the
    // processor or its description.
    if (exposure == 0.0 && gamma == 1.0)
      return makeProcessor(config_->getProcessor(transform), exact, description);
    // A viewer's exposure (in stops, on scene_linear) and gamma (on the display's values).
    OCIO::LegacyViewingPipelineRcPtr pipeline = OCIO::LegacyViewingPipeline::Create();
    pipeline->setDisplayViewTransform(transform);
    // A stop is a factor of two: exposure 1 gives a scale of 2, and -1 gives 0.5.
    const double scale = std::exp2(exposure);
    // The scale sits on the diagonal for red, green and blue; the last 1 leaves alpha alone.
    const double m44[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1};
    OCIO::MatrixTransformRcPtr linear = OCIO::MatrixTransform::Create();
    linear->setMatrix(m44);
    pipeline->setLinearCC(linear);
    OCIO::ExponentTransformRcPtr power = OCIO::ExponentTransform::Create();
    // The power is the inverse of gamma, so a gamma above 1 brightens the middle: with gamma 2 the
    // exponent is 0.5 and 0.25 becomes 0.5. Alpha keeps an exponent of 1.
    const double exponent[4] = {1.0 / gamma, 1.0 / gamma, 1.0 / gamma, 1.0};
    power->setValue(exponent);
    // A fractional power of a negative number is undefined, so negatives become 0 first.
    power->setNegativeStyle(OCIO::NEGATIVE_CLAMP);
    pipeline->setDisplayCC(power);
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, ", exposure %+g stops, gamma %g", exposure, gamma);
    // The pipeline puts the steps in order: exposure in scene_linear, then the display and view,
    // then gamma.
    return makeProcessor(pipeline->getProcessor(config_), exact, description + numbers);
  } catch (const std::exception &e) {
    error = "OpenColorIO cannot show " + from + " on display " + display + ", view " + view + ": " +
            oneLine(e.what());
  }
  return nullptr;
}

} // namespace colour

/// The library's one entry, which ColourConfig::load finds with dlsym: the config in `path`,
/// loaded and validated, or null with `error` set.
extern "C" __attribute__((visibility("default"))) colour::ColourConfig *
radialwarpLoadOcioConfig(const char *path, std::string *error) {
  // No exception may leave a C entry point, hence the catch-all as well. Both pointers must be
  // valid, as `error` is written through without a test on failure.
  try {
    OCIO_NAMESPACE::ConstConfigRcPtr config = OCIO_NAMESPACE::Config::CreateFromFile(path);
    // Loading only parses the file; validating finds inconsistencies, such as references to
    // missing spaces, now instead of at a later conversion.
    config->validate();
    // The caller owns the returned object.
    return new colour::OcioConfig(path, std::move(config));
  } catch (const std::exception &e) {
    *error =
        std::string(path) + ": cannot load the OpenColorIO config: " + colour::oneLine(e.what());
  } catch (...) {
    *error = std::string(path) + ": cannot load the OpenColorIO config";
  }
  return nullptr;
}
