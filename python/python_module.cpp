// SPDX-License-Identifier: Apache-2.0
// The Python module `radialwarp`: the commands' renders, readers, writers and fits on NumPy
// arrays. Every function runs the same code as the command it names, and fails with the
// command's one-line message (see python_errors.h).

#include "python/array_images.h"
#include "python/fits.h"
#include "python/image_files.h"
#include "python/python_errors.h"
#include "python/renders.h"
#include "radial/radial_model.h"

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#ifndef RADIALWARP_VERSION
// Used when the build defines no version, so that __version__ exists either way.
#define RADIALWARP_VERSION "unknown"
#endif

namespace py = pybind11;

namespace python {
namespace {

/// "WxH" from a (width, height) pair.
std::string sizeText(const std::pair<int, int> &size) {
  // (1920, 1080) becomes "1920x1080". The numbers are not checked here; a zero or negative size
  // goes on to the command as it is.
  return std::to_string(size.first) + "x" + std::to_string(size.second);
}

/// The command's JSON as nested radialwarp.Result objects, the numbers as the command printed
/// them.
py::object resultFromJson(const std::string &json) {
  const py::object loads = py::module_::import("json").attr("loads");
  // The class is looked up on the imported module at each call, so defineResult must have set it
  // while the module was being initialised.
  const py::object resultType = py::module_::import("radialwarp").attr("Result");
  // json calls the hook for each object as it closes, innermost first, so inner objects are
  // already Results when the outer one is built: {"a": {"b": 1}} gives Result(b=1), then
  // Result(a=Result(b=1)). Keys passed through ** may be Python keywords such as "from", which
  // attribute syntax cannot reach but item access can.
  return loads(json, py::arg("object_hook") = py::cpp_function(
                         [resultType](const py::dict &d) { return resultType(**d); }));
}

/// radialwarp.Result: a command's JSON object with attribute access (`fit.residual.uv.radial`),
/// item access for keys that are Python keywords (`fit.range["from"]`), and to_dict().
void defineResult(py::module_ &m) {
  // This dict serves as the globals of the Python code. The base class must be in it before exec,
  // as the class statement looks it up at once. to_dict finds the name Result in it later, and the
  // methods' reference to their globals keeps it alive.
  py::dict scope;
  scope["SimpleNamespace"] = py::module_::import("types").attr("SimpleNamespace");
  py::exec(R"(
class Result(SimpleNamespace):
    """The figures of a radialwarp-fit run, with the fields and nesting of its --json output."""

    def __getitem__(self, key):
        return getattr(self, key)

    def to_dict(self):
        """The figures as nested dicts, as json.loads would give them."""
        return {k: v.to_dict() if isinstance(v, Result) else v for k, v in vars(self).items()}
)",
           scope);
  py::object result = scope["Result"];
  // Code run in a bare dict has no module name of its own. Setting it makes the class show as
  // radialwarp.Result and lets pickle find it under that name.
  result.attr("__module__") = "radialwarp";
  m.attr("Result") = result;
}

/// Runs radialwarp-fit and returns its JSON as a result object; a failure raises ValueError with
/// the command's message (the pairs and numbers are the caller's arguments).
py::object fitResult(std::vector<std::string> args, const std::string &input) {
  // Added here for all the fits, because resultFromJson can only parse the command's JSON output.
  args.push_back("--json");
  FitRun run;
  {
    // runFit works on C++ strings and streams only, so the fit can run without the GIL. Everything
    // after the block makes Python objects or errors and needs it again.
    const py::gil_scoped_release unlocked;
    run = runFit(args, input);
  }
  if (run.status != 0) {
    // On failure the last message is the error, as warnings come before it; those warnings are not
    // reported. The fixed text covers a failure that printed nothing.
    std::string error = run.messages.empty() ? "radialwarp-fit failed" : run.messages.back();
    // The pairs reach the command as its standard input; the caller knows them as `pairs`.
    const std::string input = "standard input";
    // Only the leading words are replaced and the rest of the message is kept. Here input means
    // those words, not the function's parameter of the same name.
    if (error.compare(0, input.size(), input) == 0)
      error.replace(0, input.size(), "pairs");
    raise(ErrorKind::Argument, error);
  }
  // Taken by value because the prefix is erased from the copy.
  for (std::string message : run.messages) {
    const std::string prefix = "warning: ";
    if (message.compare(0, prefix.size(), prefix) == 0)
      message.erase(0, prefix.size());
    // A nonzero return means the caller's warning filters turned the warning into an exception. It
    // is already pending, so it is thrown on and the fit's result is given up. Stack level 1
    // points the warning at the Python line that made the call, since C++ functions have no Python
    // frame.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0)
      throw py::error_already_set();
  }
  return resultFromJson(run.output);
}

// The array type makes pybind11 convert the argument first: lists, integers, float32 and sliced
// arrays all arrive as contiguous rows of doubles, the layout pairsText reads as values[4 * i +
// j].
py::object fitPairs(const py::array_t<double, py::array::c_style | py::array::forcecast> &pairs,
                    const std::optional<std::pair<int, int>> &size,
                    const std::optional<std::string> &canvas) {
  // The dimension count is tested first because shape(1) throws on a one-dimensional array. An
  // array of shape (0, 4) passes and gives empty input, which is left to the command to judge.
  if (pairs.ndim() != 2 || pairs.shape(1) != 4)
    raise(ErrorKind::Argument,
          "pairs: expected an array of shape (N, 4), rows u v u' v' in texture space");
  // The "-" makes the command read its pairs from standard input, which runFit fills with the text
  // from pairsText, so no temporary file is needed.
  std::vector<std::string> args = {"--pairs", "-"};
  if (size) {
    args.push_back("--size");
    args.push_back(sizeText(*size));
  }
  if (canvas) {
    args.push_back("--canvas");
    args.push_back(*canvas);
  }
  // The text is complete before fitResult lets go of the GIL, so the fit no longer depends on the
  // caller's array.
  return fitResult(std::move(args),
                   pairsText(pairs.data(), static_cast<std::size_t>(pairs.shape(0))));
}

py::object invert(double firstOrder, double secondOrder, const std::optional<double> &range,
                  const std::optional<std::pair<int, int>> &size) {
  // The coefficients go through exactText so that the command parses the very doubles Python held:
  // -0.45 is sent as "-0.45000000000000001", where std::to_string would keep just six decimals.
  std::vector<std::string> args = {"--invert", exactText(firstOrder), exactText(secondOrder)};
  // Only None leaves the option out. A range of 0.0 is still a value and is passed on for the
  // command to judge.
  if (range) {
    args.push_back("--range");
    args.push_back(exactText(*range));
  }
  if (size) {
    args.push_back("--size");
    args.push_back(sizeText(*size));
  }
  // The input is empty because these arguments do not ask for pairs from standard input.
  return fitResult(std::move(args), "");
}

py::object fitLens(const std::string &maker, const std::string &model, double focal,
                   const std::pair<int, int> &size,
                   const std::optional<std::pair<std::string, std::string>> &camera,
                   const std::optional<double> &cropFactor,
                   const std::optional<std::string> &canvas,
                   const std::optional<double> &distance) {
  // Each name is a whole argument and no shell is involved, so spaces in a maker or model need no
  // quoting. The option --lens takes the two that follow it, so their order matters.
  std::vector<std::string> args = {"--lens",         maker,    model,         "--focal",
                                   exactText(focal), "--size", sizeText(size)};
  // Like --lens, --camera is followed by two arguments, maker then model. This function accepts a
  // camera together with a crop factor and passes both on; how they combine is the command's
  // decision.
  if (camera) {
    args.push_back("--camera");
    args.push_back(camera->first);
    args.push_back(camera->second);
  }
  if (cropFactor) {
    args.push_back("--crop-factor");
    args.push_back(exactText(*cropFactor));
  }
  if (canvas) {
    args.push_back("--canvas");
    args.push_back(*canvas);
  }
  if (distance) {
    args.push_back("--distance");
    args.push_back(exactText(*distance));
  }
  return fitResult(std::move(args), "");
}

/// The render options a Python call shares with the command, as its arguments. A value left at
/// None is not given, so the command's default holds.
struct RenderArguments {
  std::vector<std::string> args;

  void add(const std::string &option, const std::string &value) {
    // Option and value form one argument, so a negative number stays attached to its option:
    // "--second-order=-0.45000000000000001" cannot be taken for another option.
    args.push_back(option + "=" + value);
  }
  void number(const std::string &option, const std::optional<double> &value) {
    // Tests whether a value was given, not whether it is zero: 0.0 is passed on and overrides the
    // command's default, while None adds nothing.
    if (value)
      add(option, exactText(*value));
  }
  void integer(const std::string &option, const std::optional<int> &value) {
    if (value)
      add(option, std::to_string(*value));
  }
  void word(const std::string &option, const std::optional<std::string> &value) {
    if (value)
      add(option, *value);
  }
  void size(const std::optional<std::pair<int, int>> &value) {
    if (value)
      add("--size", sizeText(*value));
  }
};

/// How an array texture's codes are taken: as the command takes files of its sample type, unless
/// the texture's colour space says otherwise.
image::TextureColorspace arrayColorspace(const std::optional<std::string> &name) {
  if (name && *name == "srgb")
    return image::TextureColorspace::Srgb;
  if (name && *name == "linear")
    return image::TextureColorspace::Linear;
  // None, "auto" and any name not matched above end here without an error. addNetwork also passes
  // the name to the command as --texture-colorspace, so an unknown one is left to the command.
  return image::TextureColorspace::Auto;
}

/// A texture argument: None (the command's default), "checker", "uv", a path, or an array,
/// handed to the scene under arrayTextureName(role).
void addTexture(RenderRequest &request, const std::string &option, const std::string &role,
                const py::object &value, const std::optional<std::string> &colorspace) {
  // Without the option the command's own default holds, so defaults are not repeated here.
  if (value.is_none())
    return;
  // Arrays have to be recognised before the path branch, where os.fspath would reject them.
  // textureFromArray copies the samples, so the request does not depend on the caller's array
  // afterwards.
  if (py::isinstance<py::array>(value)) {
    auto texture = std::make_shared<image::Texture>();
    std::string error;
    // The role doubles as the start of the error message, so the caller reads "fill_texture: ..."
    // and knows which argument is meant.
    if (!textureFromArray(value.cast<py::array>(), arrayColorspace(colorspace), *texture, error,
                          role))
      raise(ErrorKind::Argument, error);
    // The texture is stored under the same name that the option carries. The two must agree, as
    // the name in the argument is the only link from the option to the array.
    request.arrays[arrayTextureName(role)] = std::move(texture);
    request.args.push_back(option + "=" + arrayTextureName(role));
    return;
  }
  // os.fspath returns a str unchanged, so "checker" and "uv" go through as they are and it is left
  // to the command to tell them from file names. Path objects become their text.
  const py::object fspath = py::module_::import("os").attr("fspath");
  py::object path;
  try {
    path = fspath(value);
  } catch (py::error_already_set &) {
    // Whatever os.fspath raised, normally a TypeError, is replaced by a ValueError that names the
    // argument and the type received: passing 3 ends in "got int".
    raise(ErrorKind::Argument, role +
                                   ": expected None, \"checker\", \"uv\", a file name or an "
                                   "image array, got " +
                                   std::string(py::str(py::type::of(value).attr("__name__"))));
  }
  request.args.push_back(option + "=" + path.cast<std::string>());
}

/// The arguments of every render: sampling, size, threads, alpha, module, progress.
void addCommon(RenderRequest &request, const std::optional<int> &samples,
               const std::optional<std::pair<int, int>> &size,
               const std::optional<std::variant<double, std::string>> &overscan,
               const std::optional<bool> &alpha, int threads,
               const std::optional<std::filesystem::path> &module, const py::object &progress,
               bool quiet) {
  RenderArguments a;
  a.integer("--samples", samples);
  a.size(size);
  // A number is a fraction and is written exactly, while a string such as "8px" is passed on word
  // for word for the command to parse.
  if (overscan)
    a.add("--overscan", std::holds_alternative<double>(*overscan)
                            ? exactText(std::get<double>(*overscan))
                            : std::get<std::string>(*overscan));
  // Three states: None leaves the command's default, True asks for "keep" and False for "drop".
  if (alpha)
    a.add("--alpha", *alpha ? "keep" : "drop");
  // threads is a plain int, so unlike the optional settings it is passed every time, 0 included.
  a.integer("--threads", threads);
  if (module)
    a.add("--module", module->string());
  if (quiet)
    a.args.push_back("--quiet");
  request.args.insert(request.args.end(), a.args.begin(), a.args.end());
  // Checked before any rendering starts, while the GIL is held, so an object that cannot be called
  // fails at once instead of at the first progress report.
  if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
    raise(ErrorKind::Argument, "progress: expected None or a callable(done, total)");
  request.progress = progress;
}

/// The network's options, as the command's options describe it.
void addNetwork(RenderRequest &request, const py::object &texture,
                const std::optional<double> &firstOrder, const std::optional<double> &secondOrder,
                const std::optional<bool> &work, const std::optional<std::array<double, 3>> &fill,
                const py::object &fillTexture, const std::optional<std::string> &filter,
                bool inverse, const std::optional<std::string> &textureColorspace,
                const std::optional<std::string> &layer, const std::optional<std::string> &canvas,
                const std::optional<std::string> &windows) {
  // Both textures are added with the same colour space. The main one comes first, so if both are
  // unusable the error names texture.
  addTexture(request, "--texture", "texture", texture, textureColorspace);
  addTexture(request, "--fill-texture", "fill_texture", fillTexture, textureColorspace);
  RenderArguments a;
  a.number("--first-order", firstOrder);
  a.number("--second-order", secondOrder);
  if (work)
    a.add("--work", *work ? "on" : "off");
  // The three components become one comma-separated value: (1, 0.5, 0) gives "--fill=1,0.5,0".
  if (fill)
    a.add("--fill",
          exactText((*fill)[0]) + "," + exactText((*fill)[1]) + "," + exactText((*fill)[2]));
  a.word("--filter", filter);
  // A flag without a value: True adds it, and False is the same as leaving it out.
  if (inverse)
    a.args.push_back("--inverse");
  // Given to the command even if the textures are arrays, whose samples addTexture has already
  // decoded by it. A texture read from a file depends on this option.
  a.word("--texture-colorspace", textureColorspace);
  a.word("--layer", layer);
  a.word("--canvas", canvas);
  a.word("--windows", windows);
  // Appended rather than assigned, because addTexture has already put the texture options into the
  // request.
  request.args.insert(request.args.end(), a.args.begin(), a.args.end());
}

} // namespace
} // namespace python

// The functions fall into three groups. The image functions pass paths on as strings to
// image_files. Those that render fill a RenderRequest, describing the picture first and adding the
// shared options with addCommon, then hand it to renderArray. The fits build an argument list and
// end in fitResult. A default of None means the option is not given.
PYBIND11_MODULE(radialwarp, m) {
  using namespace python;
  m.doc() = "radialWarp from Python: the radialwarp-render and radialwarp-fit commands' renders, "
            "image readers and writers, and fits, on NumPy arrays. Errors are ValueError (a bad "
            "argument), OSError (a file) or RuntimeError (the module or the host), carrying the "
            "commands' one-line messages. See docs/python.md.";
  m.attr("__version__") = RADIALWARP_VERSION;
  // The fits rely on this: resultFromJson fetches the class from the finished module, and without
  // it a successful fit could not return its figures.
  defineResult(m);

  // vectorize wraps the C++ function in a broadcasting loop, and plain numbers give a plain float.
  // With a = 0.5 and b = -0.45, r = 1 gives 1 + 0.5 - 0.45 = 1.05, which is beyond 1 and so shows
  // the fill colour.
  m.def("warp_radius", py::vectorize(radial::warpRadius), py::arg("r"), py::arg("a"), py::arg("b"),
        "warp_radius(r, a, b) -> float or numpy.ndarray\n\n"
        "The warped normalised radius R = r + a*r**2 + b*r**3, in double, element by element over "
        "arrays (NumPy broadcasting). r is twice the distance from the centre (0.5, 0.5) in "
        "texture space; the node gives its fill colour where R > 1.");

  // The path parameter accepts a str or any os.PathLike, converted by pybind11's filesystem
  // support. Everything after path must be given by name, so options can be added or reordered
  // without changing what existing calls mean.
  m.def(
      "read_image",
      [](const std::filesystem::path &path, const std::string &colorspace, bool alpha,
         const std::string &layer) { return readImage(path.string(), colorspace, alpha, layer); },
      py::arg("path"), py::kw_only(), py::arg("colorspace") = "auto", py::arg("alpha") = true,
      py::arg("layer") = "",
      "read_image(path, *, colorspace='auto', alpha=True, layer='') -> numpy.ndarray\n\n"
      "Reads a PNG, OpenEXR, TIFF, JPEG or DPX file with the command's readers (and their limits) "
      "into a float32 array (height, width, channels) of linear light, as the renderer sees the "
      "texture: 1 (grey) or 3 (RGB) channels, and the alpha as a last channel when the file has "
      "one and alpha is True, colour then premultiplied by it. colorspace is the command's "
      "--texture-colorspace: 'auto' takes 8- and 16-bit files as sRGB, floating-point ones as "
      "linear. layer is the command's --layer: the layer whose R, G, B (and A) channels are the "
      "colour ('' for the channels without a layer name). Raises OSError with the reader's "
      "message when the file cannot be read.");
  m.def(
      "read_metadata",
      [](const std::filesystem::path &path) { return readMetadata(path.string()); },
      py::arg("path"),
      "read_metadata(path) -> dict\n\n"
      "What the command carries from an image file to its output: {'pixel_aspect': float, "
      "'attributes': {name: value}}, string attributes as str, others as the bytes OpenEXR "
      "stores. Raises OSError when the file cannot be read.");
  m.def(
      "write_image",
      [](const std::filesystem::path &path, const py::array &array,
         const std::optional<std::string> &depth, const std::string &colorspace, bool data,
         const std::optional<std::map<std::string, std::string>> &metadata, int threads) {
        WriteOptions options;
        // None stays unset here, which makes writeImage take the default depth of the format; an
        // empty string would instead be parsed as a depth and judged there.
        options.depth = depth;
        options.colorspace = colorspace;
        options.data = data;
        // None and an empty dict have the same effect: no attributes are added.
        if (metadata)
          options.metadata = *metadata;
        options.threads = threads;
        writeImage(path.string(), array, options);
      },
      py::arg("path"), py::arg("array"), py::kw_only(), py::arg("depth") = py::none(),
      py::arg("colorspace") = "auto", py::arg("data") = false, py::arg("metadata") = py::none(),
      py::arg("threads") = 0,
      "write_image(path, array, *, depth=None, colorspace='auto', data=False, metadata=None, "
      "threads=0)\n\n"
      "Writes an array as the command writes its output: the format by the extension (.png, "
      ".exr, .tif/.tiff, .jpg/.jpeg), depth '8', '16', 'half' or 'float' (default: the format's, "
      "as --depth), colorspace as --output-colorspace ('auto': sRGB for 8- and 16-bit files). "
      "float32 arrays are linear light (colour premultiplied by a 4th or 2nd alpha channel); "
      "uint8 and uint16 arrays are sRGB codes with straight alpha, as 8- and 16-bit files hold "
      "them. data=True writes the values as they are (coordinates, an ST map). metadata: string "
      "attributes to record where the format holds them. The file is replaced only once it is "
      "complete: nothing is left on failure. Raises ValueError for a bad argument, OSError when "
      "the file cannot be written.");

  m.def(
      "render",
      [](const py::object &texture, const std::optional<double> &firstOrder,
         const std::optional<double> &secondOrder, const std::optional<bool> &work,
         const std::optional<std::array<double, 3>> &fill, const py::object &fillTexture,
         const std::optional<std::string> &filter, const std::optional<int> &samples,
         const std::optional<std::pair<int, int>> &size,
         const std::optional<std::variant<double, std::string>> &overscan, bool inverse,
         const std::optional<bool> &alpha, const std::optional<std::string> &textureColorspace,
         const std::optional<std::string> &layer, const std::optional<std::string> &canvas,
         const std::optional<std::string> &windows, int threads,
         const std::optional<std::filesystem::path> &module, const py::object &progress,
         bool quiet) {
        // The request holds a Python object, progress, so it has to be destroyed with the GIL
        // held, as it is when this function returns.
        RenderRequest request;
        // Arguments are matched by position, and several neighbours share a type:
        // textureColorspace, layer, canvas and windows are all optional strings. Swapping two
        // would still compile, so their order must be kept in step with addNetwork.
        addNetwork(request, texture, firstOrder, secondOrder, work, fill, fillTexture, filter,
                   inverse, textureColorspace, layer, canvas, windows);
        addCommon(request, samples, size, overscan, alpha, threads, module, progress, quiet);
        return renderArray(request);
      },
      py::arg("texture") = py::none(), py::kw_only(), py::arg("first_order") = py::none(),
      py::arg("second_order") = py::none(), py::arg("work") = py::none(),
      py::arg("fill") = py::none(), py::arg("fill_texture") = py::none(),
      py::arg("filter") = py::none(), py::arg("samples") = py::none(), py::arg("size") = py::none(),
      py::arg("overscan") = py::none(), py::arg("inverse") = false, py::arg("alpha") = py::none(),
      py::arg("texture_colorspace") = py::none(), py::arg("layer") = py::none(),
      py::arg("canvas") = py::none(), py::arg("windows") = py::none(), py::arg("threads") = 0,
      py::arg("module") = py::none(), py::arg("progress") = py::none(), py::arg("quiet") = false,
      "render(texture=None, *, first_order=None, second_order=None, work=None, fill=None, "
      "fill_texture=None, filter=None, samples=None, size=None, overscan=None, inverse=False, "
      "alpha=None, texture_colorspace=None, layer=None, canvas=None, windows=None, threads=0, "
      "module=None, "
      "progress=None, "
      "quiet=False) "
      "-> numpy.ndarray\n\n"
      "Renders a texture through the radialWarp node as radialwarp-render does, into a float32 "
      "array (height, width, 3) of linear light, or (height, width, 4) with the textures' alpha "
      "(colour premultiplied): the values an OpenEXR float output of the command holds.\n\n"
      "texture, fill_texture: None (the command's default: the checker pattern, no fill "
      "texture), 'checker', 'uv' (texture coordinates: ST maps), an image file's path, or an "
      "image array (see write_image for the conventions). Every other argument is the "
      "command's option of the same name (first_order is --first-order ...; None leaves the "
      "command's default: first_order 0.5, second_order -0.45, work on, the node's fill "
      "colour, bilinear filter, 1 sample, the texture's size or 512x512, no overscan, alpha "
      "kept, the frame's canvas); size is (width, height), fill (r, g, b), canvas 'frame', 'width' "
      "or 'diagonal', overscan a fraction or pixels a side ('8px', '8x4px'), windows 'frame' or "
      "'plate' (the texture's data window, as --windows plate). threads=0 uses every core. module: "
      "the "
      "radialWarp module to load (default: the one installed with this Python module). "
      "progress: a callable(done, total) called about ten times a second with the samples "
      "shaded. The GIL is released while rendering; Ctrl-C stops the render between tiles "
      "(KeyboardInterrupt). The command's warnings (a folding warp) are RuntimeWarnings unless "
      "quiet. Raises ValueError with the command's message for a bad argument, OSError for an "
      "image file that cannot be read, RuntimeError for the module or the host.");

  m.def(
      "render_scene",
      [](const py::object &scene, const std::optional<int> &samples,
         const std::optional<std::pair<int, int>> &size,
         const std::optional<std::variant<double, std::string>> &overscan,
         const std::optional<bool> &alpha, int threads,
         const std::optional<std::filesystem::path> &module, const py::object &progress,
         bool quiet) {
        RenderRequest request;
        // A str is the scene itself, never a file name: render_scene("shot.txt") would try to read
        // those eight characters as a scene. A file has to be given as a pathlib.Path or another
        // path object.
        if (py::isinstance<py::str>(scene)) {
          request.scene = SceneText{scene.cast<std::string>(), "<scene>"};
          // The "-" stands in the arguments where a scene file's name would, and the text travels
          // beside it in request.scene. Both have to be set together.
          request.args.push_back("--scene=-");
        } else {
          // No conversion to ValueError here, unlike in addTexture: an object that is neither str
          // nor path raises Python's own TypeError from os.fspath.
          const py::object path = py::module_::import("os").attr("fspath")(scene);
          request.args.push_back("--scene=" + path.cast<std::string>());
        }
        // addNetwork is not called, so no texture or coefficient options are sent and the scene
        // describes these itself. Only the sampling and output options are shared with render().
        addCommon(request, samples, size, overscan, alpha, threads, module, progress, quiet);
        return renderArray(request);
      },
      py::arg("scene"), py::kw_only(), py::arg("samples") = py::none(),
      py::arg("size") = py::none(), py::arg("overscan") = py::none(), py::arg("alpha") = py::none(),
      py::arg("threads") = 0, py::arg("module") = py::none(), py::arg("progress") = py::none(),
      py::arg("quiet") = false,
      "render_scene(scene, *, samples=None, size=None, overscan=None, alpha=None, threads=0, "
      "module=None, progress=None, quiet=False) -> numpy.ndarray\n\n"
      "Renders a scene (see docs/scenes.md) as `radialwarp-render --scene` does: scene is the "
      "scene's text (a str; its relative file names are taken from the current folder) or a "
      "scene file's path (a pathlib.Path or other os.PathLike; its own folder). The other "
      "arguments and the result are render()'s. A scene that does not read or build raises "
      "ValueError with the command's message.");

  m.def(
      "st_map",
      [](const std::optional<double> &firstOrder, const std::optional<double> &secondOrder,
         bool inverse, const std::optional<std::pair<int, int>> &size,
         const std::optional<std::variant<double, std::string>> &overscan,
         const std::optional<std::string> &canvas, const std::optional<int> &samples, int threads,
         const std::optional<std::filesystem::path> &module, bool quiet) {
        RenderRequest request;
        // The str "uv" takes the same route as a caller's texture argument and ends as
        // "--texture=uv". The options passed as nullopt or None are left out, so the fill colour,
        // filter and the rest keep the command's defaults.
        addNetwork(request, py::str("uv"), firstOrder, secondOrder, std::nullopt, std::nullopt,
                   py::none(), std::nullopt, inverse, std::nullopt, std::nullopt, canvas,
                   std::nullopt);
        // Alpha and progress are not offered by st_map, so they are filled with the values that
        // mean not given.
        addCommon(request, samples, size, overscan, std::nullopt, threads, module, py::none(),
                  quiet);
        return renderArray(request);
      },
      py::kw_only(), py::arg("first_order") = py::none(), py::arg("second_order") = py::none(),
      py::arg("inverse") = false, py::arg("size") = py::none(), py::arg("overscan") = py::none(),
      py::arg("canvas") = py::none(), py::arg("samples") = py::none(), py::arg("threads") = 0,
      py::arg("module") = py::none(), py::arg("quiet") = false,
      "st_map(*, first_order=None, second_order=None, inverse=False, size=None, overscan=None, "
      "canvas=None, samples=None, threads=0, module=None, quiet=False) -> numpy.ndarray\n\n"
      "The warp as an ST map, as `radialwarp-render --texture uv` renders it: a float32 array "
      "(height, width, 3) whose red and green are the texture coordinates each pixel shows (blue "
      "1), or the fill colour beyond the warped texture; with inverse=True the inverse warp's "
      "map. Arguments as render()'s (size default 512x512; canvas 'frame', 'width' or 'diagonal' "
      "as --canvas).");

  // Bound without a wrapper, since pybind11 converts the optional pair and strings itself. A tuple
  // of two integers becomes the size.
  m.def("fit_pairs", &fitPairs, py::arg("pairs"), py::kw_only(), py::arg("size") = py::none(),
        py::arg("canvas") = py::none(),
        "fit_pairs(pairs, *, size=None, canvas=None) -> radialwarp.Result\n\n"
        "Fits the node's first_order and second_order to measured pairs, as `radialwarp-fit "
        "--pairs FILE --json` does: pairs is an (N, 4) array of rows (u, v, u', v') in texture "
        "space, where the output point (u, v) should show the source point (u', v'). With "
        "size=(width, height) the residuals are also given in pixels; canvas ('frame', 'width' or "
        "'diagonal', as --canvas) fits on that canvas of the plate. The result (a "
        "radialwarp.Result) has the "
        "fields of the command's JSON (first_order, second_order, pairs, at_centre, outside, "
        "residual, "
        "method). Raises ValueError with the command's message when the pairs cannot be fitted.");

  // focal and size have no default, so Python raises a TypeError when either is missing, before
  // fitLens runs. The other keywords default to None and add no argument.
  m.def("fit_lens", &fitLens, py::arg("maker"), py::arg("model"), py::kw_only(), py::arg("focal"),
        py::arg("size"), py::arg("camera") = py::none(), py::arg("crop_factor") = py::none(),
        py::arg("canvas") = py::none(), py::arg("distance") = py::none(),
        "fit_lens(maker, model, *, focal, size, camera=None, crop_factor=None, canvas=None, "
        "distance=None) -> radialwarp.Result\n\n"
        "Fits the node to a lens of the lensfun database, as `radialwarp-fit --lens MAKER MODEL "
        "--focal MM --size WxH --json` does: both directions (the node that removes the lens's "
        "distortion from a plate, and the one that puts it back), scored over the whole plate. "
        "camera is (maker, model), or give crop_factor; canvas as --canvas; distance in metres. "
        "The result has the fields of the command's JSON (lens, size, canvas, undistort, "
        "redistort, grid, method). When the node cannot follow the lens within a pixel, a "
        "RuntimeWarning says so. Raises ValueError with the command's message (an unknown lens "
        "names the nearest ones).");

  // The two coefficients may be given by position, in the order the command expects after
  // --invert; range and size only by name, so a third number cannot be mistaken for another
  // coefficient.
  m.def("invert", &invert, py::arg("first_order"), py::arg("second_order"), py::kw_only(),
        py::arg("range") = py::none(), py::arg("size") = py::none(),
        "invert(first_order, second_order, *, range=None, size=None) -> radialwarp.Result\n\n"
        "The coefficients of the node that best undoes the warp (first_order, second_order), as "
        "`radialwarp-fit --invert A B --json` gives them: the minimax fit over radii 0 to range "
        "(default: where a chain of both nodes shows the texture). The result has the fields of "
        "the command's JSON (first_order, second_order, inverts, range, max_error, "
        "max_error_other_order, exact, method). Raises ValueError with the command's message.");
}
