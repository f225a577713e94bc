// SPDX-License-Identifier: Apache-2.0
#include "python/renders.h"

#include "python/array_images.h"
#include "python/module_location.h"
#include "python/python_errors.h"
#include "render/renderer.h"
#include "renderjob/prepared_render.h"
#include "renderjob/render_options.h"
#include "scene/loaded_module.h"
#include "scene/scene_parser.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>

namespace py = pybind11;

namespace python {
namespace {

std::mutex modulesLock;
/// The modules loaded so far, by path: loaded once and kept until the process ends, as a host
/// keeps its plug-ins, so that repeated renders do not load and unload them.
std::map<std::string, std::unique_ptr<scene::LoadedModule>> &loadedModules() {
  static auto *modules = new std::map<std::string, std::unique_ptr<scene::LoadedModule>>();
  return *modules;
}

/// Loads the options' module unless it is loaded already. 0, or the command's status for the
/// failure, with its message.
int loadModule(const renderjob::RenderOptions &options, std::string &error) {
  const std::lock_guard<std::mutex> hold(modulesLock);
  auto &modules = loadedModules();
  if (modules.count(options.modulePath) != 0)
    return 0;
  std::unique_ptr<scene::LoadedModule> module;
  if (const int status = renderjob::loadModule(options, module, error); status != 0)
    return status;
  modules[options.modulePath] = std::move(module);
  return 0;
}

/// How the render's images are found: the arrays by their names, files as the command reads them.
/// Remembers whether a file failed, so that the failure is an OSError.
struct ArraySource {
  const std::map<std::string, std::shared_ptr<const image::Texture>> *arrays = nullptr;
  std::shared_ptr<std::atomic<bool>> fileFailed = std::make_shared<std::atomic<bool>>(false);

  bool operator()(const std::string &path, const image::TextureColorspace &colorspace,
                  const std::string &layer, bool withAlpha, image::Texture &texture,
                  std::string &error, imagefile::ImageMetadata *metadata) const {
    const auto found = arrays->find(path);
    if (found == arrays->end()) {
      const bool read =
          renderjob::readImageFile(path, colorspace, layer, withAlpha, texture, error, metadata);
      if (!read)
        *fileFailed = true;
      return read;
    }
    // An array's encoding was settled when it was converted; it has no layers.
    (void)colorspace;
    (void)layer;
    texture = *found->second;
    if (!withAlpha)
      texture.setAlpha(nullptr, false);
    return true;
  }
};

/// Raises the exception for a failed step: `status` 2 a usage error, else a file's or the host's.
[[noreturn]] void raiseFailure(int status, const std::string &error, bool fileFailed) {
  raise(status == 2 ? ErrorKind::Argument : fileFailed ? ErrorKind::File : ErrorKind::Host, error);
}

void warn(const std::string &message) {
  if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0)
    throw py::error_already_set();
}

} // namespace

std::string arrayTextureName(const std::string &role) { return "<array " + role + ">"; }

py::array_t<float> renderArray(const RenderRequest &request) {
  std::vector<std::string> args = request.args;
  bool moduleGiven = false;
  for (const std::string &arg : args)
    moduleGiven = moduleGiven || arg.rfind("--module=", 0) == 0;
  if (!moduleGiven) {
    std::string path, error;
    if (!defaultModulePath(path, error))
      raise(ErrorKind::Host, error);
    args.push_back("--module=" + path);
  }
  // An OpenEXR float output: linear values as rendered, with an alpha where the textures have one.
  args.push_back("--output=radialwarp-python.exr");
  args.push_back("--depth=float");
  const renderjob::ParseResult parsed = renderjob::parseRenderOptions(args);
  if (parsed.kind != renderjob::ParseResult::Run)
    raise(ErrorKind::Argument, parsed.message);
  renderjob::RenderOptions options = parsed.options;

  std::string error;
  int status = 0;
  ArraySource images;
  images.arrays = &request.arrays;
  renderjob::PreparedRender prepared;
  {
    const py::gil_scoped_release unlocked;
    status = loadModule(options, error);
    scene::Scene described;
    if (status == 0 && request.scene) {
      options.scenePath = request.scene->source;
      if (!scene::parseScene(request.scene->text, request.scene->source,
                             std::filesystem::current_path().string(), described, error))
        status = 2;
    } else if (status == 0) {
      status = renderjob::describeScene(options, described, error);
    }
    if (status == 0) {
      renderjob::RenderPurpose purpose;
      purpose.format = imagefile::FileFormat::Exr;
      purpose.alpha = options.keepAlpha;
      status = renderjob::prepareRender(options, described, purpose, images, prepared, error);
    }
  }
  if (status != 0)
    raiseFailure(status, error, *images.fileFailed);
  if (!options.quiet)
    for (std::string warning : prepared.warnings()) {
      // The command's "warning: " prefix is the warning's category here.
      const std::string prefix = "warning: ";
      if (warning.compare(0, prefix.size(), prefix) == 0)
        warning.erase(0, prefix.size());
      if (!warning.empty())
        warn(warning);
    }

  render::RenderSettings settings = prepared.settings;
  // Interrupted (Ctrl-C) or the progress callable raised: the workers stop between tiles.
  std::atomic<bool> stop{false};
  bool pythonError = false;
  settings.cancelled = [&stop] { return stop.load(); };
  render::Renderer renderer(prepared.factory, settings);
  renderer.setAlpha(prepared.alpha);
  const int width = renderer.outputWidth(), height = renderer.outputHeight();
  const int channels = renderer.channels();
  std::vector<float> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                            static_cast<std::size_t>(channels));
  const std::size_t rowValues =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  const auto checkPython = [&](std::uint64_t done, std::uint64_t total) {
    const py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) {
      pythonError = true;
      stop = true;
      return;
    }
    if (!request.progress.is_none()) {
      try {
        request.progress(done, total);
      } catch (py::error_already_set &e) {
        e.restore();
        pythonError = true;
        stop = true;
      }
    }
  };
  bool rendered = false;
  {
    const py::gil_scoped_release unlocked;
    rendered = renderer.render(
        [&](int y, int rows, const float *values, std::string &) {
          std::copy(values, values + static_cast<std::size_t>(rows) * rowValues,
                    pixels.begin() +
                        static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowValues));
          return true;
        },
        64, error, checkPython);
  }
  if (pythonError)
    throw py::error_already_set();
  if (!rendered)
    raise(ErrorKind::Host, "render: " + error);
  if (!request.progress.is_none()) {
    const std::uint64_t total =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
        static_cast<std::uint64_t>(settings.samples) * static_cast<std::uint64_t>(settings.samples);
    request.progress(total, total);
  }
  return arrayFromRows(std::move(pixels), width, height, channels);
}

} // namespace python
