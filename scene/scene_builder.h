// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scene builder: a scene's commands run against the stand-in host, and the networks the
// renderer samples built from them.

#include "scene/loaded_module.h"
#include "scene/scene.h"

#include "image/texture.h"
#include "render/shading_network.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace scene {

/// Reads an image file for a "file" node, its values understood as `colorspace` says, its colour
/// the channels of `layer` ("" for those without a layer name); false, with `error` set to one
/// line naming the file.
using TextureLoader =
    std::function<bool(const std::string &path, const image::TextureColorspace &colorspace,
                       const std::string &layer, image::Texture &image, std::string &error)>;

/// Gives the image of a file for a "file" node as TextureLoader does, but as a texture the caller
/// already holds and shares with the builder (read once for many builders): the builder keeps it
/// alive and never changes it.
using SharedTextureLoader = std::function<bool(
    const std::string &path, const image::TextureColorspace &colorspace, const std::string &layer,
    std::shared_ptr<const image::Texture> &image, std::string &error)>;

/// Runs a Scene's commands against the stand-in host, the way the host runs a scene file:
///   - loadPlugin loads a module through the host's loader (relative paths from Scene::folder, a
///     bare file name from that folder too, never from the library search path; a module already
///     loaded from the same file is left as it is);
///   - createNode makes a node of a registered type ("checker", "uv", "file", "radialWarpInverse",
///     or a module's),
///     named by -n or, without it, by the host: the type's name and the first free number;
///   - setAttr sets a value: booleans on|off|true|false|yes|no|1|0, one number for a float or a
///     colour's or pair's child, two for a pair, three for a colour, numbers within the float
///     range; the "file" node's string attributes "fileTextureName" (an image file, relative paths
///     from Scene::folder, "" for none), "colorSpace" ("auto", "srgb" or "linear", as the
///     command's --texture-colorspace), "layer" (the layer whose channels are the colour, as the
///     command's --layer; "" for the channels without a layer name) and "filterType" ("nearest"
///     or "bilinear") take a double-quoted string;
///   - connectAttr and disconnectAttr connect and disconnect whole attributes;
///   - shade names the colour the renderer pulls; the renderer sets the attribute of that node
///     flagged as render source to each sample's uv (unless it is connected: then it takes its
///     pair from its source, a placement's outUV say), and those of the nodes it depends on that
///     are not connected; at least one must be set. A scene has exactly one.
/// When the commands have run, each file node's image is read, of the file and colour space it
/// ended with, once for each such file, colour space and layer.
/// load() runs the scene once (modules, images, a first graph it checks and discards); build()
/// then makes a fresh network of it for each render worker, from the images load() read. Modules
/// the scene loaded are unloaded when the builder goes, which must be after every network built.
class SceneBuilder {
public:
  SceneBuilder(Scene scene, TextureLoader textureLoader);
  /// A builder whose images are shared with others instead of read into its own (no copy).
  SceneBuilder(Scene scene, SharedTextureLoader textureLoader);
  SceneBuilder(const SceneBuilder &) = delete;
  SceneBuilder &operator=(const SceneBuilder &) = delete;
  ~SceneBuilder();

  /// Runs the scene once on this thread. False at the first command that fails, with `error` set
  /// to one line "WHERE: what is wrong" (WHERE is the command's `where`, or Scene::source for a
  /// missing shade); changes nothing then but the modules it loaded, which stay until the builder
  /// goes. When it succeeds, `inspect` (if any) is shown the graph the scene made before it goes.
  bool load(std::string &error, const std::function<void(host::Graph &)> &inspect = {});

  /// A new network of the loaded scene in a graph of its own, its first sample evaluated (see
  /// render::ShadingNetwork::adopt). Safe to call from several threads at once after load().
  /// With `alphaPass`, the network shades the alpha of what the scene shades: each "file" node
  /// gives its image's alpha (1 where it has none), the procedural textures 1, and each node's
  /// "fillcolor" that is not connected is 0 (a warp's matte is clear where it fills).
  std::unique_ptr<render::ShadingNetwork> build(std::string &error, bool alphaPass = false) const;

  /// Whether `scene` makes the network this builder's scene makes, with other values at most: the
  /// same commands but for the numbers and booleans of setAttr commands (the file node's strings
  /// name another image, colour space, layer or filter: another network).
  bool sameNetwork(const Scene &scene) const;

  /// Gives `network` (one build() made, with `alphaPass` as it was built) the values of `scene`
  /// (sameNetwork), so that it shades as a network build() would make of `scene`: every setAttr of
  /// `scene` on a node one of whose values differs from this builder's scene's is run again, in
  /// order, on the network's graph (an attribute connected as a destination is left to its source,
  /// which decides it), and for the alpha pass the fills are cleared again. One thread, while the
  /// network shades nothing. False, with a one-line `error`, when the host refuses a value.
  bool setValues(const Scene &scene, render::ShadingNetwork &network, bool alphaPass,
                 std::string &error) const;

  /// Takes the values of `scene` (sameNetwork) as the builder's own: build() and scene() have them
  /// from then on. Not while a build() runs.
  void takeValues(const Scene &scene);

  /// Whether any image the scene read has an alpha, or a frame its texels do not cover (an
  /// OpenEXR data window inside its display window: clear around it).
  bool hasAlpha() const;

  /// The image of the first "file" node, in the order the nodes were made, that has one when the
  /// scene has run; null when there is none.
  const image::Texture *firstImage() const { return firstImage_; }

  /// An image file the scene read: its resolved path, the colour space and layer it was read as,
  /// where the scene names it (as in errors) and its texels.
  struct ReadImage {
    std::string path;
    image::TextureColorspace colorspace;
    std::string layer;
    std::string where;
    const image::Texture *texture;
  };
  /// The image files load() read, in the order it read them.
  const std::vector<ReadImage> &imagesRead() const { return imagesRead_; }

  /// Exchanges the texels of imagesRead()[index] with `texels` (a frame of a sequence after the
  /// one before): every network built, and firstImage(), see the new texels from then on, at the
  /// same address. Not while any network built is evaluating. Only for images a TextureLoader
  /// read (a shared image is never changed: the call leaves it as it is).
  void swapImage(std::size_t index, image::Texture &texels);

  /// The scene being built.
  const Scene &scene() const { return scene_; }

private:
  struct Run;
  /// Runs the commands over `run`'s graph; `loader` (load() passes the builder itself) loads the
  /// modules and reads the images, which a run without it finds already there.
  bool run(Run &run, SceneBuilder *loader, std::string &error) const;
  bool loadModule(const SceneCommand &command, std::string &error);
  /// An image file as read: its resolved path, colour space and layer.
  using ImageKey = std::tuple<std::string, image::TextureColorspace, std::string>;
  /// Reads an image once; a failure is reported as at `where`.
  bool readImage(const std::string &where, const ImageKey &key, std::string &error);

  Scene scene_;
  TextureLoader textureLoader_;
  SharedTextureLoader sharedLoader_;
  bool loaded_ = false;
  std::vector<std::unique_ptr<LoadedModule>> modules_;
  /// An image as read: shared read-only by every network built; `owned` when this builder read
  /// it (and swapImage may change it), else null.
  struct Image {
    std::shared_ptr<const image::Texture> texture;
    image::Texture *owned = nullptr;
  };
  /// Images by the path they were read from.
  std::map<ImageKey, Image> images_;
  std::vector<ReadImage> imagesRead_;
  const image::Texture *firstImage_ = nullptr;
};

/// A path of a scene taken from its folder: unchanged when absolute or when `folder` is empty,
/// else folder/path.
std::string resolveScenePath(const std::string &folder, const std::string &path);

} // namespace scene
