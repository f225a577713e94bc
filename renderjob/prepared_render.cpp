// SPDX-License-Identifier: Apache-2.0
#include "renderjob/prepared_render.h"

#include "imagefile/texture_file.h"
#include "renderjob/default_module_path.h"
#include "renderjob/display_window.h"
#include "renderjob/fold_warning.h"
#include "renderjob/frame_pattern.h"
#include "renderjob/scene_from_options.h"
#include "scene/scene_parser.h"

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

namespace renderjob {

using image::Texture;
using image::TextureColorspace;
using imagefile::FileFormat;
using imagefile::ImageMetadata;
using render::NetworkFactory;

namespace {

/// Stands in for an image of a sequence's frame until the frame's own is read: one black texel.
bool framePlaceholder(Texture &texture, std::string &error) {
  if (texture.allocate(1, 1, 3, image::TexelType::Float, image::TexelEncoding::Linear))
    return true;
  error = "not enough memory";
  return false;
}

/// The warnings for the scene's "radialWarp" nodes whose coefficients, as set, fold the image
/// (foldWarning); nodes whose work is off or whose coefficients are connected are left out.
std::vector<std::string> foldWarnings(host::Graph &graph, bool fromFile) {
  std::vector<std::string> warnings;
  for (const std::unique_ptr<host::Node> &node : graph.nodes()) {
    if (node->type().name != "radialWarp")
      continue;
    const host::Plug work = node->plug("work"), a = node->plug("first_order"),
                     b = node->plug("second_order");
    // A connected plug takes its value from another node, so the value set on it says nothing
    // about the warp that is rendered.
    if (work.isNull() || a.isNull() || b.isNull() || a.isConnectedAsDestination() ||
        b.isConnectedAsDestination() || work.isConnectedAsDestination())
      continue;
    MStatus status[3];
    const bool on = work.getBool(&status[0]);
    const float first = a.getFloat(&status[1]), second = b.getFloat(&status[2]);
    // A value that could not be read gives no warning, rather than one about coefficients the node
    // does not have.
    if (!on || !status[0] || !status[1] || !status[2])
      continue;
    const std::string warning = foldWarning(
        fromFile ? "node \"" + node->name() + "\"" : std::string("the warp"), first, second);
    if (!warning.empty())
      warnings.push_back(warning);
  }
  return warnings;
}

} // namespace

// Works from the commands alone, so the answer is known before anything is loaded. One uv node is
// enough, whether or not anything uses it.
bool holdsCoordinates(const RenderOptions &o, const scene::Scene &described) {
  if (o.scenePath.empty())
    return holdsCoordinates(o);
  for (const scene::SceneCommand &c : described.commands)
    if (c.kind == scene::SceneCommand::Kind::CreateNode && c.type == "uv")
      return true;
  return false;
}

// Both refusals come before `output` is touched, so a failed call leaves the caller's settings as
// they were.
int outputSettings(const RenderOptions &o, FileFormat format, bool coordinates,
                   imagefile::OutputSettings &output, std::string &error) {
  if (coordinates && o.outputColorspace == imagefile::OutputColorspace::Srgb) {
    // Found only once the scene is read; the options' network is refused by the parser.
    error = "--output-colorspace: srgb with a scene of uv coordinates: they are data, never "
            "sRGB-encoded (use auto or linear)";
    return 2;
  }
  if (coordinates && ((o.outputColorspace != imagefile::OutputColorspace::Auto &&
                       o.outputColorspace != imagefile::OutputColorspace::Linear) ||
                      !o.display.empty() || !o.view.empty())) {
    // Names the option to blame: --display if given, else --view, else --output-colorspace. With
    // both a display and a view set, the message names --display.
    error = std::string(o.display.empty() && o.view.empty() ? "--output-colorspace"
                        : o.display.empty()                 ? "--view"
                                                            : "--display") +
            ": with a scene of uv coordinates: they are data, never converted";
    return 2;
  }
  // Starts from defaults because applyOptions may run again on the same render. The alpha flag is
  // cleared here too, and applyOptions sets it afterwards.
  output = imagefile::OutputSettings{};
  output.format = format;
  output.depth = o.depth.value_or(imagefile::defaultDepth(format));
  output.colorspace = o.outputColorspace;
  output.display = o.display;
  output.view = o.view;
  output.exposure = o.exposure;
  output.gamma = o.gamma;
  output.data = coordinates;
  output.threads = o.threads;
  return 0;
}

bool readImageFile(const std::string &path, const TextureColorspace &colorspace,
                   const std::string &layer, bool withAlpha, Texture &texture, std::string &error,
                   ImageMetadata *metadata) {
  return imagefile::readTextureFile(path, colorspace, texture, error, {}, metadata, withAlpha,
                                    layer);
}

int loadModule(const RenderOptions &o, std::unique_ptr<scene::LoadedModule> &module,
               std::string &error) {
  std::string modulePath = o.modulePath;
  // The error from defaultModulePath already starts with "--module: ", so it is returned as it is;
  // only the loader's own message below gets the prefix.
  if (modulePath.empty() && !defaultModulePath(modulePath, error))
    return 1;
  module = std::make_unique<scene::LoadedModule>(modulePath);
  if (!module->load(error)) {
    error.insert(0, "--module: ");
    return 1;
  }
  // Asked after the load, since it is the module that registers the type. A scene file may do
  // without radialWarp, so it is not checked here.
  if (o.scenePath.empty() && host::findNodeType("radialWarp") == nullptr) {
    error = "--module: " + modulePath + ": the module registers no \"radialWarp\" node type";
    return 1;
  }
  return 0;
}

int describeScene(const RenderOptions &o, scene::Scene &described, std::string &error) {
  if (o.scenePath.empty()) {
    described = sceneFromOptions(o, false);
    return 0;
  }
  return scene::readSceneFile(o.scenePath, described, error) ? 0 : 2;
}

// Worked out at each call from the current settings, so the display window's warning follows the
// latest applyOptions while the fold warnings stay those of the loaded values.
std::vector<std::string> PreparedRender::warnings() const {
  std::vector<std::string> all = foldWarnings;
  const std::string frame =
      displayWindowWarning(output.format, settings.width, settings.height, settings.overscan);
  if (!frame.empty())
    all.push_back(frame);
  return all;
}

namespace {

/// The rest of prepareRender once `out.builder` is made, its images' metadata going into `read`.
int loadPrepared(const RenderOptions &o, const RenderPurpose &purpose, bool withAlpha,
                 const std::map<std::string, ImageMetadata> &read, PreparedRender &out,
                 std::string &error) {
  const bool fromFile = !o.scenePath.empty();
  const auto start = std::chrono::steady_clock::now();
  // The callback sees the graph while the builder loads it, which lets the fold warnings be read
  // without building a network for them.
  if (!out.builder->load(error, [&](host::Graph &graph) {
        out.foldWarnings = foldWarnings(graph, fromFile);
        if (std::string canvas = fromFile ? "" : canvasPlan(o).warning; !canvas.empty())
          out.foldWarnings.push_back(std::move(canvas));
      }))
    // A scene file that does not build is the user's input to mend, like a usage error.
    return fromFile ? 2 : 1;
  out.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The factories hold a plain pointer, not a share of the builder, so they work only as long as
  // `out.builder` or a copy of it lives. Replace the builder and both factories together.
  const scene::SceneBuilder *built = out.builder.get();
  out.factory = [built](std::string &why) { return built->build(why); };
  // A sequence's frames learn whether they have an alpha once their images are read.
  if (withAlpha && (purpose.sequence || built->hasAlpha()))
    out.alpha = [built](std::string &why) { return built->build(why, true); };
  // A scene with no image keeps the 512x512 default and empty metadata.
  if (const Texture *first = built->firstImage(); first != nullptr) {
    out.imageWidth = first->displayWidth();
    out.imageHeight = first->displayHeight();
    // The metadata is kept by path while the first image is known by its texture, so the list of
    // images read links the two. A sequence's placeholder has no entry in `read`, hence the count
    // check.
    for (const scene::SceneBuilder::ReadImage &image : built->imagesRead())
      if (image.texture == first && read.count(image.path) != 0)
        out.imageMetadata = read.at(image.path);
  }
  // Comes last because it reads the alpha factory, the image size, the metadata and the builder
  // set above.
  return applyOptions(o, purpose.format, out, error);
}

} // namespace

namespace {

/// Whether the textures' alpha is read: where the output can hold one and is not coordinates.
bool readsAlpha(const RenderOptions &o, const RenderPurpose &purpose, bool coordinates) {
  return purpose.alpha && o.keepAlpha && imagefile::formatHoldsAlpha(purpose.format) &&
         !coordinates;
}

} // namespace

int prepareRender(const RenderOptions &o, const scene::Scene &described,
                  const RenderPurpose &purpose, const ImageSource &images, PreparedRender &out,
                  std::string &error) {
  out.coordinates = holdsCoordinates(o, described);
  // Checked before the builder exists, so a refused combination of options costs no image reading.
  if (const int status = outputSettings(o, purpose.format, out.coordinates, out.output, error);
      status != 0)
    return status;
  const bool withAlpha = readsAlpha(o, purpose, out.coordinates);
  // Shared with the loader below, which the builder keeps and which may outlive this call.
  auto read = std::make_shared<std::map<std::string, ImageMetadata>>();
  out.builder = std::make_shared<scene::SceneBuilder>(
      described, [sequence = purpose.sequence, withAlpha, images,
                  read](const std::string &path, const TextureColorspace &colorspace,
                        const std::string &layer, Texture &texture, std::string &why) {
        // A placeholder is returned before `read` is touched, so no metadata is recorded for a
        // file that was not read.
        if (sequence && FramePattern::in(path))
          return framePlaceholder(texture, why);
        // The map makes the entry on first use, and its entries do not move when others are added,
        // so the pointer stays valid during the read.
        return images(path, colorspace, layer, withAlpha, texture, why, &(*read)[path]);
      });
  // The map is still empty here: it is passed by reference and fills while the builder loads.
  return loadPrepared(o, purpose, withAlpha, *read, out, error);
}

// Differs from the other overload in its loader: textures arrive as shared pointers to const, and
// no name is checked for a frame pattern, so there are no placeholders.
int prepareRender(const RenderOptions &o, const scene::Scene &described,
                  const RenderPurpose &purpose, const SharedImageSource &images,
                  PreparedRender &out, std::string &error) {
  out.coordinates = holdsCoordinates(o, described);
  if (const int status = outputSettings(o, purpose.format, out.coordinates, out.output, error);
      status != 0)
    return status;
  const bool withAlpha = readsAlpha(o, purpose, out.coordinates);
  auto read = std::make_shared<std::map<std::string, ImageMetadata>>();
  out.builder = std::make_shared<scene::SceneBuilder>(
      described,
      scene::SharedTextureLoader(
          [images, withAlpha, read](const std::string &path, const TextureColorspace &colorspace,
                                    const std::string &layer,
                                    std::shared_ptr<const Texture> &texture, std::string &why) {
            return images(path, colorspace, layer, withAlpha, texture, why, &(*read)[path]);
          }));
  return loadPrepared(o, purpose, withAlpha, *read, out, error);
}

int retargetRender(const RenderOptions &o, const scene::Scene &described, FileFormat format,
                   PreparedRender &r, render::Renderer &renderer, Retarget &done,
                   std::string &error) {
  // Set first so that each early return of 0 below asks for a fresh preparation; only the last
  // step reports Done.
  done = Retarget::Rebuild;
  scene::SceneBuilder &builder = *r.builder;
  if (!builder.sameNetwork(described))
    return 0;
  const bool fromFile = !o.scenePath.empty();
  std::vector<std::string> warnings;
  bool warned = false;
  std::string why;
  if (!renderer.changeNetworks(
          [&](render::ShadingNetwork &network, bool alpha, std::string &refused) {
            if (!builder.setValues(described, network, alpha, refused))
              return false;
            // The callback may run for several networks, all given the same values, so the
            // warnings are taken once, from the first that is not for alpha.
            if (!alpha && !warned) {
              warnings = foldWarnings(network.graph(), fromFile);
              warned = true;
            }
            return true;
          },
          why))
    return 0;
  // A builder whose values stay (a scene file's, shared by every request) is not written to.
  const auto sameWords = [](const scene::SceneCommand &a, const scene::SceneCommand &b) {
    return std::equal(
        a.values.begin(), a.values.end(), b.values.begin(),
        [](const scene::SceneWord &x, const scene::SceneWord &y) { return x.text == y.text; });
  };
  // Relies on sameNetwork having passed: this form of std::equal reads as many commands and words
  // from the builder's scene as `described` has.
  if (!std::equal(described.commands.begin(), described.commands.end(),
                  builder.scene().commands.begin(), sameWords))
    builder.takeValues(described);
  // Comes after takeValues, so the network built here has the new values and its warnings match
  // them.
  if (!warned) {
    // No network built yet: the warnings of one.
    const std::unique_ptr<render::ShadingNetwork> network = builder.build(why);
    if (network == nullptr)
      return 0;
    warnings = foldWarnings(network->graph(), fromFile);
  }
  if (std::string canvas = fromFile ? "" : canvasPlan(o).warning; !canvas.empty())
    warnings.push_back(std::move(canvas));
  if (const int status = applyOptions(o, format, r, error); status != 0)
    return status;
  // Replaced only once applyOptions has succeeded, so a refused request leaves the earlier
  // warnings in place.
  r.foldWarnings = std::move(warnings);
  done = Retarget::Done;
  return 0;
}

// Can run repeatedly on one loaded render: it reads the builder, alpha factory, image size and
// image metadata, and rewrites only the settings, output and metadata.
int applyOptions(const RenderOptions &o, FileFormat format, PreparedRender &r, std::string &error) {
  if (const int status = outputSettings(o, format, r.coordinates, r.output, error); status != 0)
    return status;
  // The flag follows from whether an alpha factory was made, so the encoder is not told of an
  // alpha that no network renders.
  r.output.alpha = static_cast<bool>(r.alpha);
  r.settings = render::RenderSettings{};
  // An overscan in pixels lies around the frame: the image's size, unless --size gives the whole.
  const auto [bx, by] = o.overscanPixels;
  // A 512 pixel wide image with a border of 10 renders 532 wide. With --size 532 the width stays
  // 532 and the border is taken out of it. The width alone decides whether --size was given, for
  // both sides.
  r.settings.width = o.width > 0 ? o.width : r.imageWidth + 2 * bx;
  r.settings.height = o.width > 0 ? o.height : r.imageHeight + 2 * by;
  r.settings.samples = o.samples;
  r.settings.threads = o.threads;
  r.settings.overscan = o.overscan;
  r.settings.borderX = bx;
  r.settings.borderY = by;
  // Replaces the size chosen above, --size included, while samples, threads and overscan stay.
  if (const image::Texture *plate = r.builder->firstImage();
      o.plateWindows && plate != nullptr && !plate->empty()) {
    // The plate's windows: the image is its data window, uv 0 to 1 its display window.
    r.settings.width = plate->width();
    r.settings.height = plate->height();
    r.settings.window = {plate->displayX(), plate->displayY(), plate->displayWidth(),
                         plate->displayHeight()};
    // The display window's offset is counted from the data window's corner, so the two add up:
    // data starting at -10 with an offset of 10 puts the display origin at 0.
    r.output.displayOriginX = plate->dataX() + plate->displayX();
    r.output.displayOriginY = plate->dataY() + plate->displayY();
  }
  // Tested after the plate's windows so that it covers whichever size was chosen. A width of 20
  // with a border of 10 leaves a frame of 0 and is refused, while 21 leaves one pixel and passes.
  if (r.settings.width - 2 * bx < 1 || r.settings.height - 2 * by < 1 ||
      r.settings.width > render::kMaxImageSide || r.settings.height > render::kMaxImageSide) {
    error = "--overscan: " + std::to_string(bx) + "x" + std::to_string(by) + "px around a " +
            std::to_string(r.settings.width - 2 * bx) + "x" +
            std::to_string(r.settings.height - 2 * by) + " frame: the image must be 1 to " +
            std::to_string(render::kMaxImageSide) +
            " pixels a side and hold a frame of at least one pixel";
    return 2;
  }
  // The node's settings come from the builder's scene, which is why retargetRender hands the
  // builder its new values before calling this.
  r.metadata = outputMetadata(r.imageMetadata, r.builder->scene());
  return 0;
}

} // namespace renderjob
