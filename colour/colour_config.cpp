// SPDX-License-Identifier: Apache-2.0
#include "colour/colour_config.h"

#include "colour/ocio.h"

#include <cstring>
#include <exception>
#include <utility>

namespace colour {
namespace {

/// OpenColorIO's messages can span lines: one line, for the tools' one-line errors.
std::string oneLine(const char *what) {
  std::string line;
  for (const char *c = what; *c != '\0'; ++c)
    line += (*c == '\n' || *c == '\r') ? ' ' : *c;
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

bool sameName(const char *a, const std::string &b) {
  return a != nullptr && strcasecmp(a, b.c_str()) == 0;
}

std::shared_ptr<const ColourProcessor> makeProcessor(const OCIO::ConstProcessorRcPtr &processor,
                                                     bool exact, std::string description) {
  auto impl = std::make_shared<ColourProcessor::Impl>();
  impl->cpu = processor->getOptimizedCPUProcessor(exact ? OCIO::OPTIMIZATION_LOSSLESS
                                                        : OCIO::OPTIMIZATION_DEFAULT);
  const bool noOp = processor->isNoOp();
  description += exact ? ", OpenColorIO lossless" : ", OpenColorIO optimised";
  return std::make_shared<ColourProcessor>(std::move(impl), std::move(description), noOp);
}

} // namespace

std::shared_ptr<const ColourConfig> ColourConfig::load(const std::string &path,
                                                       std::string &error) {
  try {
    auto impl = std::make_shared<Impl>();
    impl->config = OCIO::Config::CreateFromFile(path.c_str());
    impl->config->validate();
    auto config = std::make_shared<ColourConfig>();
    config->impl_ = std::move(impl);
    config->path_ = path;
    return config;
  } catch (const std::exception &e) {
    error = path + ": cannot load the OpenColorIO config: " + oneLine(e.what());
  }
  return nullptr;
}

std::string ColourConfig::spaceName(const std::string &name) const {
  if (name.empty())
    return {};
  const OCIO::ConstColorSpaceRcPtr space = impl_->config->getColorSpace(name.c_str());
  return space ? space->getName() : std::string();
}

std::vector<std::string> ColourConfig::spaceNames() const {
  const OCIO::Config &c = *impl_->config;
  std::vector<std::string> names;
  const int count = c.getNumColorSpaces();
  for (int i = 0; i < count; ++i)
    names.emplace_back(c.getColorSpaceNameByIndex(i));
  for (int i = 0; i < count; ++i) {
    const OCIO::ConstColorSpaceRcPtr space = c.getColorSpace(c.getColorSpaceNameByIndex(i));
    for (std::size_t a = 0; space && a < space->getNumAliases(); ++a)
      names.emplace_back(space->getAlias(a));
  }
  for (int i = 0; i < c.getNumRoles(); ++i)
    names.emplace_back(c.getRoleName(i));
  return names;
}

std::vector<std::string> ColourConfig::aliases(const std::string &space) const {
  std::vector<std::string> names;
  const OCIO::ConstColorSpaceRcPtr s = impl_->config->getColorSpace(space.c_str());
  for (std::size_t a = 0; s && a < s->getNumAliases(); ++a)
    names.emplace_back(s->getAlias(a));
  return names;
}

bool ColourConfig::isData(const std::string &space) const {
  const OCIO::ConstColorSpaceRcPtr s = impl_->config->getColorSpace(space.c_str());
  return s && (s->isData() || sameName(s->getEncoding(), "data"));
}

bool ColourConfig::isLinear(const std::string &space) const {
  const OCIO::ConstColorSpaceRcPtr s = impl_->config->getColorSpace(space.c_str());
  return s && (sameName(s->getEncoding(), "scene-linear") ||
               sameName(s->getEncoding(), "display-linear"));
}

std::string ColourConfig::sceneLinear() const { return spaceName(OCIO::ROLE_SCENE_LINEAR); }

std::string ColourConfig::srgbTexture() const {
  for (const char *name : {"srgb_tx", "sRGB - Texture", "srgb_texture", "Utility - sRGB - Texture",
                           OCIO::ROLE_COLOR_PICKING, OCIO::ROLE_TEXTURE_PAINT}) {
    const std::string found = spaceName(name);
    if (!found.empty())
      return found;
  }
  return {};
}

std::vector<std::string> ColourConfig::displays() const {
  std::vector<std::string> names;
  for (int i = 0; i < impl_->config->getNumDisplays(); ++i)
    names.emplace_back(impl_->config->getDisplay(i));
  return names;
}

std::string ColourConfig::defaultDisplay() const { return impl_->config->getDefaultDisplay(); }

std::string ColourConfig::displayName(const std::string &display) const {
  for (const std::string &name : displays())
    if (sameName(name.c_str(), display))
      return name;
  return {};
}

std::vector<std::string> ColourConfig::views(const std::string &display) const {
  std::vector<std::string> names;
  const std::string d = displayName(display);
  if (d.empty())
    return names;
  for (int i = 0; i < impl_->config->getNumViews(d.c_str()); ++i)
    names.emplace_back(impl_->config->getView(d.c_str(), i));
  return names;
}

std::string ColourConfig::defaultView(const std::string &display) const {
  const std::string d = displayName(display);
  return d.empty() ? std::string() : impl_->config->getDefaultView(d.c_str());
}

std::string ColourConfig::viewName(const std::string &display, const std::string &view) const {
  for (const std::string &name : views(display))
    if (sameName(name.c_str(), view))
      return name;
  return {};
}

std::string ColourConfig::viewSpace(const std::string &display, const std::string &view) const {
  const std::string d = displayName(display);
  const std::string v = viewName(display, view);
  if (d.empty() || v.empty())
    return {};
  const char *space = impl_->config->getDisplayViewColorSpaceName(d.c_str(), v.c_str());
  if (space == nullptr || *space == '\0')
    return {};
  if (std::strcmp(space, OCIO::OCIO_VIEW_USE_DISPLAY_NAME) == 0)
    return spaceName(d);
  return spaceName(space);
}

std::shared_ptr<const ColourProcessor> ColourConfig::processor(const std::string &from,
                                                               const std::string &to, bool exact,
                                                               std::string &error) const {
  try {
    const std::string a = spaceName(from), b = spaceName(to);
    return makeProcessor(impl_->config->getProcessor(a.c_str(), b.c_str()), exact, a + " to " + b);
  } catch (const std::exception &e) {
    error = "OpenColorIO cannot convert " + from + " to " + to + ": " + oneLine(e.what());
  }
  return nullptr;
}

std::shared_ptr<const ColourProcessor>
ColourConfig::displayProcessor(const std::string &from, const std::string &display,
                               const std::string &view, bool exact, std::string &error) const {
  try {
    const std::string a = spaceName(from), d = displayName(display), v = viewName(display, view);
    OCIO::DisplayViewTransformRcPtr transform = OCIO::DisplayViewTransform::Create();
    transform->setSrc(a.c_str());
    transform->setDisplay(d.c_str());
    transform->setView(v.c_str());
    return makeProcessor(impl_->config->getProcessor(transform), exact,
                         a + " to display " + d + ", view " + v);
  } catch (const std::exception &e) {
    error = "OpenColorIO cannot show " + from + " on display " + display + ", view " + view + ": " +
            oneLine(e.what());
  }
  return nullptr;
}

} // namespace colour
