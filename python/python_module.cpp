// SPDX-License-Identifier: Apache-2.0
// The Python module `radialwarp`: the commands' renders, readers, writers and fits on NumPy
// arrays. Every function runs the same code as the command it names, and fails with the
// command's one-line message (see python_errors.h).

#include "python/fits.h"
#include "python/image_files.h"
#include "python/python_errors.h"
#include "radial/radial_model.h"

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef RADIALWARP_VERSION
#define RADIALWARP_VERSION "unknown"
#endif

namespace py = pybind11;

namespace python {
namespace {

/// "WxH" from a (width, height) pair.
std::string sizeText(const std::pair<int, int> &size) {
  return std::to_string(size.first) + "x" + std::to_string(size.second);
}

/// The command's JSON as nested radialwarp.Result objects, the numbers as the command printed
/// them.
py::object resultFromJson(const std::string &json) {
  const py::object loads = py::module_::import("json").attr("loads");
  const py::object resultType = py::module_::import("radialwarp").attr("Result");
  return loads(json, py::arg("object_hook") =
                         py::cpp_function([resultType](py::dict d) { return resultType(**d); }));
}

/// radialwarp.Result: a command's JSON object with attribute access (`fit.residual.uv.radial`),
/// item access for keys that are Python keywords (`fit.range["from"]`), and to_dict().
void defineResult(py::module_ &m) {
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
  result.attr("__module__") = "radialwarp";
  m.attr("Result") = result;
}

/// Runs radialwarp-fit and returns its JSON as a result object; a failure raises ValueError with
/// the command's message (the pairs and numbers are the caller's arguments).
py::object fitResult(std::vector<std::string> args, const std::string &input) {
  args.push_back("--json");
  FitRun run;
  {
    const py::gil_scoped_release unlocked;
    run = runFit(args, input);
  }
  if (run.status != 0) {
    // The pairs reach the command as its standard input; the caller knows them as `pairs`.
    const std::string input = "standard input";
    if (run.error.compare(0, input.size(), input) == 0)
      run.error.replace(0, input.size(), "pairs");
    raise(ErrorKind::Argument, run.error);
  }
  return resultFromJson(run.output);
}

py::object fitPairs(const py::array_t<double, py::array::c_style | py::array::forcecast> &pairs,
                    const std::optional<std::pair<int, int>> &size) {
  if (pairs.ndim() != 2 || pairs.shape(1) != 4)
    raise(ErrorKind::Argument,
          "pairs: expected an array of shape (N, 4), rows u v u' v' in texture space");
  std::vector<std::string> args = {"--pairs", "-"};
  if (size) {
    args.push_back("--size");
    args.push_back(sizeText(*size));
  }
  return fitResult(std::move(args),
                   pairsText(pairs.data(), static_cast<std::size_t>(pairs.shape(0))));
}

py::object invert(double firstOrder, double secondOrder, const std::optional<double> &range,
                  const std::optional<std::pair<int, int>> &size) {
  std::vector<std::string> args = {"--invert", exactText(firstOrder), exactText(secondOrder)};
  if (range) {
    args.push_back("--range");
    args.push_back(exactText(*range));
  }
  if (size) {
    args.push_back("--size");
    args.push_back(sizeText(*size));
  }
  return fitResult(std::move(args), "");
}

} // namespace
} // namespace python

PYBIND11_MODULE(radialwarp, m) {
  using namespace python;
  m.doc() = "radialWarp from Python: the radialwarp-render and radialwarp-fit commands' renders, "
            "image readers and writers, and fits, on NumPy arrays. Errors are ValueError (a bad "
            "argument), OSError (a file) or RuntimeError (the module or the host), carrying the "
            "commands' one-line messages. See docs/python.md.";
  m.attr("__version__") = RADIALWARP_VERSION;
  defineResult(m);

  m.def("warp_radius", py::vectorize(radial::warpRadius), py::arg("r"), py::arg("a"), py::arg("b"),
        "warp_radius(r, a, b) -> float or numpy.ndarray\n\n"
        "The warped normalised radius R = r + a*r**2 + b*r**3, in double, element by element over "
        "arrays (NumPy broadcasting). r is twice the distance from the centre (0.5, 0.5) in "
        "texture space; the node gives its fill colour where R > 1.");

  m.def(
      "read_image",
      [](const std::filesystem::path &path, const std::string &colorspace, bool alpha) {
        return readImage(path.string(), colorspace, alpha);
      },
      py::arg("path"), py::kw_only(), py::arg("colorspace") = "auto", py::arg("alpha") = true,
      "read_image(path, *, colorspace='auto', alpha=True) -> numpy.ndarray\n\n"
      "Reads a PNG, OpenEXR, TIFF or JPEG file with the command's readers (and their limits) "
      "into a float32 array (height, width, channels) of linear light, as the renderer sees the "
      "texture: 1 (grey) or 3 (RGB) channels, and the alpha as a last channel when the file has "
      "one and alpha is True, colour then premultiplied by it. colorspace is the command's "
      "--texture-colorspace: 'auto' takes 8- and 16-bit files as sRGB, floating-point ones as "
      "linear. Raises OSError with the reader's message when the file cannot be read.");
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
        options.depth = depth;
        options.colorspace = colorspace;
        options.data = data;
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

  m.def("fit_pairs", &fitPairs, py::arg("pairs"), py::kw_only(), py::arg("size") = py::none(),
        "fit_pairs(pairs, *, size=None) -> types.SimpleNamespace\n\n"
        "Fits the node's first_order and second_order to measured pairs, as `radialwarp-fit "
        "--pairs FILE --json` does: pairs is an (N, 4) array of rows (u, v, u', v') in texture "
        "space, where the output point (u, v) should show the source point (u', v'). With "
        "size=(width, height) the residuals are also given in pixels. The result (a "
        "radialwarp.Result) has the "
        "fields of the command's JSON (first_order, second_order, pairs, at_centre, outside, "
        "residual, "
        "method). Raises ValueError with the command's message when the pairs cannot be fitted.");

  m.def("invert", &invert, py::arg("first_order"), py::arg("second_order"), py::kw_only(),
        py::arg("range") = py::none(), py::arg("size") = py::none(),
        "invert(first_order, second_order, *, range=None, size=None) -> types.SimpleNamespace\n\n"
        "The coefficients of the node that best undoes the warp (first_order, second_order), as "
        "`radialwarp-fit --invert A B --json` gives them: the minimax fit over radii 0 to range "
        "(default: where a chain of both nodes shows the texture). The result has the fields of "
        "the command's JSON (first_order, second_order, inverts, range, max_error, "
        "max_error_other_order, exact, method). Raises ValueError with the command's message.");
}
