// SPDX-License-Identifier: Apache-2.0
#include "cli/fit_command.h"

#include "fit/inverse_fit.h"
#include "fit/pair_file.h"
#include "fit/radial_fit.h"
#include "radial_remap.h"
#include "testsupport/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

/// The docs' example lens is a lens of the user's own lensfun database, in the documentation's
/// folder: lensfun reads it from $XDG_DATA_HOME/lensfun (set before GLib first looks).
const bool kUserLenses = setenv("XDG_DATA_HOME", RADIALWARP_DOCS_LENSES, 1) == 0;

using testsupport::readFile;
using testsupport::TemporaryFolder;

// What one run left behind, called in process or through the shell. The status starts at -1, which
// the command does not use (0, 1 and 2 are its own), so a run that never set it cannot pass for a
// real result.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Calls the command without a process: string streams stand in for standard input, output and
// error, so a test can compare the exact bytes of each. `input` matters to the runs whose
// arguments say "--pairs -".
Outcome runInProcess(const std::vector<std::string> &args, const std::string &input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  Outcome run;
  run.status = cli::runFitCommand(args, in, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

/// The value after `key ` on the line that starts with it.
std::string valueOf(const std::string &text, const std::string &key) {
  std::istringstream lines(text);
  std::string line;
  // The key must start the line and be followed by a space, so "first_order" does not match
  // "undistort first_order ...". The first such line wins. A key that ends in a colon in the
  // output must be passed with its colon.
  while (std::getline(lines, line))
    if (line.compare(0, key.size() + 1, key + " ") == 0)
      return line.substr(key.size() + 1);
  // strtof and strtod read an empty string as 0, so a missing line shows up as a wrong number in
  // the numeric checks instead of a crash.
  return "";
}

/// Pairs written by the node itself with (a, b) on an n x n grid, as a pair file.
std::string nodePairs(float a, float b, int n) {
  // The comment line, the row of column names and the comma separators are part of the input, so a
  // fit from this text also shows that the pair reader gets past them.
  std::string text = "# u v u' v', written by remapRadial\nu,v,su,sv\n";
  char line[160];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // Samples sit at cell centres: for n = 12 they run from 0.5/12 = 0.042 to 11.5/12 = 0.958.
      // An even n, as the callers here pass, puts no sample on the centre 0.5.
      const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
      const float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(n);
      const RadialRemap w = remapRadial(u, v, a, b);
      // Nine significant digits are enough to bring any float back unchanged, so the reader sees
      // the node's own values and not rounded ones.
      std::snprintf(line, sizeof line, "%.9g, %.9g, %.9g, %.9g\n", u, v, w.u, w.v);
      text += line;
    }
  return text;
}

} // namespace

TEST(FitCommand, PairsPrintCoefficientsThatRoundTripAndTheNodesResiduals) {
  // 12 x 12 gives the 144 pairs that the "pairs" line below must report.
  const std::string text = nodePairs(0.25f, -0.125f, 12);
  const Outcome run = runInProcess({"--pairs", "-", "--size", "1920x1080"}, text);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The same text and size go straight to the library. Comparing with its result lets the printed
  // coefficients be checked for equality; the two looser checks further down tie that result to
  // the 0.25 and -0.125 the pairs were made with.
  const fit::PairFit expected = fit::fitPairs(fit::readPairs(text), fit::PixelSize{1920, 1080});
  // The printed digits read back as the very floats of the fit.
  EXPECT_EQ(std::strtof(valueOf(run.out, "first_order").c_str(), nullptr), expected.firstOrder);
  EXPECT_EQ(std::strtof(valueOf(run.out, "second_order").c_str(), nullptr), expected.secondOrder);
  EXPECT_NEAR(expected.firstOrder, 0.25f, 1e-6);
  EXPECT_NEAR(expected.secondOrder, -0.125f, 1e-6);
  // The outside count comes from the library, but the share is written out: 38.9 % of 144 is 56
  // pairs, since 56 / 144 = 0.3889. A change of the grid or the coefficients has to change this
  // text too.
  EXPECT_EQ(
      valueOf(run.out, "pairs"),
      "144 (" + std::to_string(expected.outside) +
          " where the node shows its fill colour (R > 1), not the source point, 38.9 % of the "
          "pairs; scored all the same)");
  EXPECT_NE(run.out.find("radial residual uv: rms "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tangential residual px at 1920x1080: rms "), std::string::npos)
      << run.out;
}

// Runs one pair file through both machine-readable forms and expects the same coefficient digits
// in each.
TEST(FitCommand, PairsAsJsonAndAsSceneLines) {
  TemporaryFolder dir("radialwarp_fit_test");
  const std::string text = "0.7 0.5 0.73 0.5\n0.5 0.9 0.5 0.99\n0.2 0.2 0.18 0.19\n";
  // The quotes in the file name are there for the JSON check below, where they must come out
  // escaped.
  const std::string path = dir.write("measured \"lens\".txt", text);
  const fit::PairFit fit = fit::fitPairs(fit::readPairs(text));
  char a[32], b[32];
  // Formatted as the command is expected to print them, so the strings can be searched for
  // directly in both the JSON and the scene lines.
  std::snprintf(a, sizeof a, "%.9g", fit.firstOrder);
  std::snprintf(b, sizeof b, "%.9g", fit.secondOrder);

  const Outcome json = runInProcess({"--pairs", path, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The JSON is one object on a single line: it opens with a brace, and the one newline in the
  // output follows the closing brace.
  EXPECT_EQ(json.out.front(), '{');
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
  // The comma after the number pins its last digit; without it, 0.25 would also match 0.251.
  EXPECT_NE(json.out.find(std::string("\"first_order\": ") + a + ","), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(std::string("\"second_order\": ") + b + ","), std::string::npos);
  EXPECT_NE(json.out.find("measured \\\"lens\\\".txt"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"tangential\": {\"rms\": "), std::string::npos);
  EXPECT_EQ(json.out.find("\"pixels\""), std::string::npos); // no --size

  // The scene form must start with the two setAttr lines, in this order. What follows has to be
  // comment lines, so that the output can be pasted as it stands.
  const Outcome scene = runInProcess({"--pairs", path, "--scene", "lens_warp1"});
  ASSERT_EQ(scene.status, 0) << scene.err;
  std::istringstream lines(scene.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, std::string("setAttr lens_warp1.first_order ") + a);
  std::getline(lines, line);
  EXPECT_EQ(line, std::string("setAttr lens_warp1.second_order ") + b);
  int comments = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.compare(0, 3, "// "), 0) << line;
    ++comments;
  }
  EXPECT_GE(comments, 3);
}

// Checks the inverse fit in its text, scene and JSON forms against the library, then recomputes
// one of its error figures from the node itself.
TEST(FitCommand, InvertPrintsTheFitAndItsWorstError) {
  // Without --range the command must fit up to the covered radius, so the expected fit is made
  // with that range.
  const fit::InverseFit expected = fit::fitInverse(0.5f, -0.45f, fit::coveredRadius(0.5f, -0.45f));
  const Outcome run = runInProcess({"--invert", "0.5", "-0.45", "--size", "1024x512"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::strtof(valueOf(run.out, "first_order").c_str(), nullptr), expected.firstOrder);
  EXPECT_EQ(std::strtof(valueOf(run.out, "second_order").c_str(), nullptr), expected.secondOrder);
  // The library's error is in radius units, where r is twice the uv distance from the centre (u =
  // 0.5 + 0.5 r), hence the factor 0.5. The margin is half a percent of the printed figure.
  const double uv = std::strtod(valueOf(run.out, "max error uv").c_str(), nullptr);
  EXPECT_NEAR(uv, 0.5 * expected.error.worst, 0.005 * uv);
  // On the plain frame the pixel figure is the uv error times the longer side: 0.001 in uv would
  // be 1.024 px at 1024x512.
  const double px = std::strtod(valueOf(run.out, "max error px").c_str(), nullptr);
  EXPECT_NEAR(px, 1024 * uv, 0.005 * px);
  EXPECT_NE(run.out.find("exact to the fit only: W'(W(p)) is within "), std::string::npos)
      << run.out;

  // A range of the user's, "-.5" style numbers, scene lines.
  const Outcome ranged =
      runInProcess({"--invert", "-.2", "0.05", "--range", "0.5", "--scene", "undo"});
  ASSERT_EQ(ranged.status, 0) << ranged.err;
  const fit::InverseFit r = fit::fitInverse(-0.2f, 0.05f, 0.5);
  char line[64];
  // The newline is part of the expected text, so the number must end where this one does, and the
  // line must be the first of the output.
  std::snprintf(line, sizeof line, "setAttr undo.first_order %.9g\n", r.firstOrder);
  EXPECT_EQ(ranged.out.compare(0, std::strlen(line), line), 0) << ranged.out;
  EXPECT_NE(ranged.out.find("// range r 0 to 0.5\n"), std::string::npos) << ranged.out;

  // The figure for the other order, the fitted node after the warp, against two nodes in series.
  const Outcome other = runInProcess({"--invert", "0.5", "-0.45", "--json"});
  // The search key runs up to the number, so strtod can start right behind it and stop at the
  // first character that is not part of the number.
  const std::string key = "\"max_error_other_order\": {\"uv\": ";
  const std::size_t at = other.out.find(key);
  ASSERT_NE(at, std::string::npos) << other.out;
  const double otherUv = std::strtod(other.out.c_str() + at + key.size(), nullptr);
  // q runs over the radii the warp's node reads: 0 to W(range), from the node itself.
  double worst = 0;
  // Takes the point at radius `range` straight to the right of the centre through the warp. The
  // next line undoes the u = 0.5 + 0.5 r mapping to get the warped radius, the largest one the
  // check needs to visit.
  const RadialRemap edge =
      remapRadial(static_cast<float>(0.5 + 0.5 * expected.range), 0.5f, 0.5f, -0.45f);
  const double qTop = 2.0 * (edge.u - 0.5);
  // Eight directions 45 degrees apart, starting at 0.3 x 45 = 13.5 degrees, so none lies on an
  // axis or a diagonal. Each is walked in 4000 equal steps, both ends included.
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i <= 4000; ++i) {
      const double q = qTop * i / 4000, angle = 2 * M_PI * (k + 0.3) / 8;
      const float u = static_cast<float>(0.5 + 0.5 * q * std::cos(angle));
      const float v = static_cast<float>(0.5 + 0.5 * q * std::sin(angle));
      // The fitted node is applied first and the warp to its result, so a perfect inverse would
      // land on (u, v) again. Swapping the two calls would measure the other error figure.
      const RadialRemap first = remapRadial(u, v, expected.firstOrder, expected.secondOrder);
      const RadialRemap second = remapRadial(first.u, first.v, 0.5f, -0.45f);
      // The differences are taken in double, since the errors may be close to the rounding of the
      // float coordinates.
      worst = std::max(
          worst, std::hypot(second.u - static_cast<double>(u), second.v - static_cast<double>(v)));
    }
  // The fixed 3e-7 leaves room for float rounding in the two node calls, and the relative part for
  // the sampling and the printed digits. For a figure of 0.001 the margin is 4e-7.
  EXPECT_NEAR(worst, otherUv, 3e-7 + 1e-4 * otherUv);

  // The warp that moves nothing has itself as its inverse. The search text also requires a plain
  // 0: a coefficient printed as -0 would not match.
  const Outcome json = runInProcess({"--invert", "0", "0", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"first_order\": 0, \"second_order\": 0,"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"exact\": true"), std::string::npos) << json.out;
}

// Each case must end with status 2, nothing on the output and one error line. Cases that name a
// pair file expect 2 as well, not the 1 of an unreadable file, so the options have to be checked
// before that file is opened.
TEST(FitCommand, UsageErrorsNameTheOptionAndPrintNothing) {
  // The messages are pieces of the error line, searched for anywhere in it. In the --range case,
  // 0.625 is 1 / (2 x 0.8): the slope of r - 0.8 r^2 reaches zero there, short of the 0.7 asked
  // for.
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{}, "nothing to do: give --pairs FILE, --invert A B, --lens MAKER MODEL or --list-lenses"},
      {{"--pairs", "a", "--canvas", "square"},
       "--canvas: expected \"frame\", \"width\" or \"diagonal\""},
      {{"--pairs", "a", "--canvas", "diagonl"}, "(did you mean \"diagonal\"?)"},
      {{"--pairs", "a", "--canvas", "width"}, "--canvas: width needs --size WxH"},
      {{"--lens", "Canon", "X", "--size", "64x64"}, "--lens: needs --focal MM"},
      {{"--lens", "Canon", "X", "--focal", "24"}, "--lens: needs --size WxH"},
      {{"--lens", "Canon"}, "--lens: At least 2 required but received 1"},
      {{"--lens", "", "X"}, "--lens: expected a maker and a model, got \"\""},
      {{"--focal", "24"}, "--focal requires --lens"},
      {{"--lens", "a", "b", "--focal", "0"}, "--focal: expected a number above 0"},
      {{"--lens", "a", "b", "--focal", "24", "--camera", "c", "d", "--crop-factor", "1.5"},
       "--camera excludes --crop-factor"},
      {{"--lens", "a", "b", "--pairs", "p.txt"}, "--pairs excludes --lens"},
      {{"--lens", "a", "b", "--scene", "w"}, "--lens excludes --scene"},
      {{"--list-lenses", "x", "--invert", "1", "2"}, "--invert excludes --list-lenses"},
      {{"--pairs", "a.txt", "--invert", "1", "2"}, "--pairs excludes --invert"},
      {{"--range", "0.5"}, "--range requires --invert"},
      {{"--invert", "1", "2", "--json", "--scene", "w"}, "--json excludes --scene"},
      {{"--invert", "1"}, "--invert: At least 2 required but received 1"},
      {{"--invert", "1", "2", "--invert", "3", "4"}, "--invert: At Most 2 required"},
      {{"--invert", "1", "2", "3"}, "unexpected argument \"3\""},
      {{"--invert", "x", "1"}, "--invert: expected a number, got \"x\""},
      {{"--invert", "nan", "1"}, "--invert: expected a finite number, got \"nan\""},
      {{"--invert", "1", "1e999"}, "--invert: expected a finite number, got \"1e999\""},
      {{"--invert", "1e39", "0"},
       "--invert: expected a finite number, got \"1e39\" (beyond the float range)"},
      {{"--invert", "1", "0", "--range", "0"}, "--range: the range must be a positive radius"},
      {{"--invert", "-0.8", "0", "--range", "0.7"}, "--range: the warp stops growing at r = 0.625"},
      {{"--invert", "1", "0", "--range", "far"}, "--range: expected a number, got \"far\""},
      {{"--pairs", "a", "--size", "0x5"}, "--size: expected WxH with each side from 1 to 32768"},
      {{"--pairs", "a", "--size", "640"}, "--size: expected WxH"},
      {{"--pairs", "a", "--size", "99999x2"}, "--size: expected WxH"},
      {{"--pairs", "a", "--scene", "2warp"}, "--scene: expected a node name"},
      {{"--pairs", "a", "--scene", "w;quit"}, "--scene: expected a node name"},
      {{"--pairs", ""}, "--pairs: expected a file name, or - for standard input"},
      {{"--pairs"}, "--pairs: 1 required FILE|- missing"},
      {{"--frobnicate"}, "--frobnicate: unknown option"},
      {{"--invert", "1", "2", "--jsn"}, "--jsn: unknown option (did you mean --json?)"},
      {{"pairs.txt"}, "unexpected argument \"pairs.txt\""},
      {{"--invert", "1", "2", "my pairs.txt"}, "unexpected argument \"my pairs.txt\""},
  };
  for (const auto &c : cases) {
    // The arguments joined up serve the failure messages alone, to tell which case of the table
    // went wrong.
    std::string joined;
    for (const std::string &a : c.args)
      joined += " " + a;
    const Outcome run = runInProcess(c.args);
    EXPECT_EQ(run.status, 2) << joined << ": " << run.err;
    EXPECT_EQ(run.out, "") << joined;
    // 16 is the length of "radialwarp-fit: ", so this compares exactly the prefix and must change
    // with it.
    EXPECT_EQ(run.err.compare(0, 16, "radialwarp-fit: "), 0) << joined << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << joined << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << joined << ": " << run.err;
  }
}

/// A Brown-Conrady lens (k1, k2; radius normalised by half the width) sampled on an n x n grid
/// over a whole W x H plate, as pairs: the undistorted point and the distorted one.
std::string brownPairs(double k1, double k2, int width, int height, int n) {
  std::string text;
  char line[160];
  const double half = width / 2.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double u = (i + 0.5) / n, v = (j + 0.5) / n;
      // Both axes are divided by half the width, which keeps the lens round in pixels: at
      // 1920x1080, x spans -1 to 1 and y spans -0.5625 to 0.5625.
      const double x = (u * width - half) / half, y = (v * height - height / 2.0) / half;
      // At a 1920x1080 plate's corner r2 = 1 + 0.5625^2 = 1.316, so k1 = -0.08 and k2 = 0.01 give
      // f = 1 - 0.1053 + 0.0173 = 0.912: the corner moves inwards by about 9 %.
      const double r2 = x * x + y * y, f = 1 + k1 * r2 + k2 * r2 * r2;
      // Seventeen digits carry a double through text unchanged. Each coordinate goes back to uv by
      // its own side of the plate, so the pairs themselves know nothing of a canvas.
      std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g\n", u, v,
                    (x * f * half + half) / width, (y * f * half + height / 2.0) / height);
      text += line;
    }
  return text;
}

// Fits the same pairs twice, on the plain frame and on the diagonal canvas, so the differences in
// residual, fill and wording come from the canvas alone.
TEST(FitCommand, PairsOnACanvasAreFittedAndScoredInItsGeometryAndNameIt) {
  const std::string pairs = brownPairs(-0.08, 0.01, 1920, 1080, 33);
  const Outcome frame = runInProcess({"--pairs", "-", "--size", "1920x1080"}, pairs);
  const Outcome diagonal =
      runInProcess({"--pairs", "-", "--size", "1920x1080", "--canvas", "diagonal"}, pairs);
  ASSERT_EQ(frame.status, 0) << frame.err;
  ASSERT_EQ(diagonal.status, 0) << diagonal.err;
  // Reads the worst residual off a line of the form "rms ... max ...": the number starts 4
  // characters after "max " begins. The key is passed with its colon, because valueOf wants a
  // space right after it.
  const auto worstPx = [](const Outcome &run, const std::string &key) {
    const std::string line = valueOf(run.out, key);
    return std::strtod(line.substr(line.find("max ") + 4).c_str(), nullptr);
  };
  // On the frame the node's circle is an ellipse in pixels: the round lens cannot be followed.
  EXPECT_GT(worstPx(frame, "radial residual px at 1920x1080:"), 15.0) << frame.out;
  // The diagonal canvas is square, so the node's circle is round in pixels and can follow a round
  // lens. What remains is the part of the lens's curve that the node's two coefficients cannot
  // express.
  EXPECT_LT(worstPx(diagonal, "radial residual px at 1920x1080 on canvas diagonal:"), 3.0)
      << diagonal.out;
  // The side of the square is the plate's diagonal: sqrt(1920^2 + 1080^2) = 2202.91.
  EXPECT_NE(diagonal.out.find("canvas diagonal: a square of 2202.91 px centred on the 1920x1080 "
                              "plate"),
            std::string::npos)
      << diagonal.out;
  // Every pair is scored; on the frame the corners are in the fill, and the share is given.
  EXPECT_NE(frame.out.find("% of the pairs; scored all the same"), std::string::npos) << frame.out;
  // The plate's corners are half a diagonal from the centre, which is just r = 1 on this canvas,
  // and the lens pulls them inwards, so no pair falls in the fill and the text drops the remark.
  // The JSON below still gives the count and the share, as zeros.
  EXPECT_EQ(diagonal.out.find("fill colour"), std::string::npos) << diagonal.out;
  const Outcome json = runInProcess(
      {"--pairs", "-", "--size", "1920x1080", "--canvas", "diagonal", "--json"}, pairs);
  EXPECT_NE(json.out.find("\"outside\": 0, \"fill_share\": 0, \"canvas\": \"diagonal\","),
            std::string::npos)
      << json.out;
}

// Runs the same inversion with and without a canvas; the uv error is turned into pixels by a
// different length in each.
TEST(FitCommand, InvertOnACanvasGivesItsErrorInTheCanvassPixels) {
  const std::vector<std::string> args = {"--invert", "-0.0094", "-0.0612", "--size", "1920x1080"};
  std::vector<std::string> onCanvas = args;
  onCanvas.insert(onCanvas.end(), {"--canvas", "diagonal"});
  const Outcome frame = runInProcess(args), diagonal = runInProcess(onCanvas);
  ASSERT_EQ(diagonal.status, 0) << diagonal.err;
  const double uv = std::strtod(valueOf(diagonal.out, "max error uv").c_str(), nullptr);
  const std::string px = valueOf(diagonal.out, "max error px");
  // The canvas is square, so one factor, its side, holds in every direction: an error of 0.001 in
  // uv is 2.203 px here, against 1.92 px along the longer side of the plain frame.
  EXPECT_NEAR(std::strtod(px.c_str(), nullptr), uv * std::hypot(1920.0, 1080.0), 2e-3) << px;
  EXPECT_NE(px.find("at 1920x1080 (any direction on the canvas)"), std::string::npos) << px;
  EXPECT_NE(valueOf(frame.out, "max error px").find("(along the longer side)"), std::string::npos);
  // The leading newline requires the canvas note to start a line of its own.
  EXPECT_NE(diagonal.out.find("\ncanvas diagonal: a square of 2202.91 px"), std::string::npos);
  onCanvas.push_back("--json");
  const Outcome json = runInProcess(onCanvas);
  EXPECT_NE(json.out.find("\"second_order\": 0.094032906, \"canvas\": \"diagonal\", "),
            std::string::npos)
      << json.out;
}

// Looks up a lens in the documentation's own lens folder and expects two fits from it, one to
// undistort and one to redistort. It relies on XDG_DATA_HOME having been set before the lens
// library first reads it.
TEST(FitCommand, LensFromTheDatabaseIsFittedBothWaysOverTheWholePlate) {
  const Outcome run =
      runInProcess({"--lens", "radialWarp docs", "Brown k1 -0.08 k2 0.01", "--focal", "50",
                    "--size", "1920x1080", "--canvas", "diagonal"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("lens \"radialWarp docs\" \"Brown k1 -0.08 k2 0.01\" at 50 mm (poly5)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("canvas diagonal"), std::string::npos);
  // The lens in the node's terms: barrel, undone by a node that pulls inwards.
  EXPECT_LT(std::strtod(valueOf(run.out, "undistort second_order").c_str(), nullptr), -0.05);
  // The two directions bend opposite ways: the undistorting node has a negative second order and
  // the redistorting one a positive.
  EXPECT_GT(std::strtod(valueOf(run.out, "redistort second_order").c_str(), nullptr), 0.05);
  EXPECT_NE(run.out.find("undistort fill 0 pixels (0 % of the plate"), std::string::npos)
      << run.out;
  // 2073600 is 1920 x 1080: the error is taken over each pixel of the plate, not a sample. The
  // expected text stops at "0.3" and leaves the further digits open.
  EXPECT_NE(run.out.find("undistort error px over all 2073600 pixels: rms 0.3"), std::string::npos)
      << run.out;
  // The node's cubic cannot follow the lens's r^5 term at the corners within a pixel: one line.
  EXPECT_EQ(run.err.rfind("radialwarp-fit: warning: undistort: the node cannot follow the lens "
                          "within a pixel (worst 2.",
                          0),
            0u)
      << run.err;
  // A poor fit is a warning, not a failure: the status above is still 0 and the result is printed,
  // with this one line beside it.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

  // Without --canvas the JSON still names the geometry used, "frame".
  const Outcome json = runInProcess({"--lens", "radialWarp docs", "Brown k1 -0.08 k2 0.01",
                                     "--focal", "50", "--size", "1920x1080", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"canvas\": \"frame\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"within_a_pixel\": false"), std::string::npos) << json.out;
}

TEST(FitCommand, LensNamesThatAreUnknownOrAmbiguousAreOneLineWithTheNearest) {
  // A lens or camera that cannot be settled counts as a usage error, status 2. A --list-lenses
  // search that finds nothing ends with 1 instead.
  const struct {
    std::vector<std::string> args;
    int status;
    const char *message;
  } cases[] = {
      {{"--lens", "Canon", "EF 24mm"},
       2,
       "--lens: \"Canon\" \"EF 24mm\": ambiguous in the lensfun database; nearest: \"Canon\" "},
      {{"--lens", "Canin", "EF 24mm f/1.4L II USM"},
       2,
       "no such lens in the lensfun database; nearest: \"Canon\" \"Canon EF 24mm f/1.4L II USM\""},
      {{"--lens", "Canon", "Canon EF 24mm f/1.4L II USM", "--focal", "35"},
       2,
       "--focal: 35 mm: \"Canon\" \"Canon EF 24mm f/1.4L II USM\" covers 24 mm only"},
      {{"--lens", "Canon", "EF 24mm f/1.4L II USM", "--camera", "Canon", "EOS 5D Mk III"},
       2,
       "--camera: \"Canon\" \"EOS 5D Mk III\": no such camera in the lensfun database; nearest: "
       "\"Canon\" \"EOS 5D Mark III\""},
      {{"--lens", "Canon", "EF 24mm f/1.4L II USM", "--camera", "Nikon", "D750"},
       2,
       "--camera: \"Nikon\" \"D750\" (mount Nikon F AF) takes no lens"},
  };
  for (const auto &c : cases) {
    // --lens cannot run without a focal length and a size, so they are added to a copy of the
    // case's arguments. The case about 35 mm brings its own --focal, which must not be given
    // twice.
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--focal") == args.end())
      args.insert(args.end(), {"--focal", "24"});
    args.insert(args.end(), {"--size", "64x36"});
    const Outcome run = runInProcess(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // The exact name, with or without the maker the database writes before the model, and a
  // camera, work; the maker's own spelling aside, letter case does not matter.
  for (const char *model : {"Canon EF 24mm f/1.4L II USM", "ef 24mm  f/1.4l ii usm"}) {
    // The second spelling is in lower case, has two spaces in a row and lacks the maker's name in
    // the model. Both spellings must print the lens as the database writes it, not as it was
    // typed.
    const Outcome run = runInProcess({"--lens", "Canon", model, "--focal", "24", "--size", "64x36",
                                      "--camera", "Canon", "EOS 5D Mark III"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("lens \"Canon\" \"Canon EF 24mm f/1.4L II USM\" at 24 mm (ptlens), "
                           "crop factor 1,"),
              std::string::npos)
        << run.out;
  }
}

TEST(FitCommand, ListLensesPrintsNamesAsLensTakesThem) {
  // The words are typed in lower case and without the lens's full name, yet must find it. The
  // names come out in quotes, in the order --lens takes them.
  const Outcome run = runInProcess({"--list-lenses", "canon 24mm f/1.4L"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"Canon\" \"Canon EF 24mm f/1.4L II USM\"  24 mm, crop factor 1.005, "
                         "distortion ptlens\n"),
            std::string::npos)
      << run.out;
  // No f/2.8 lens may be listed, so a match on "24mm" alone is not enough: the aperture in the
  // query has to count too.
  EXPECT_EQ(run.out.find("f/2.8"), std::string::npos) << run.out;
  const Outcome none = runInProcess({"--list-lenses", "no such glass"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "radialwarp-fit: --list-lenses: no lens of the lensfun database matches "
                      "\"no such glass\"\n");
}

// Data that cannot be read or fitted ends with status 1, no output and one line that says where
// the trouble is.
TEST(FitCommand, BadPairFilesFailNamingTheFileAndLine) {
  TemporaryFolder dir("radialwarp_fit_test");
  const struct {
    const char *name;
    const char *text;
    const char *message;
  } cases[] = {
      {"empty.txt", "", "empty.txt: no pairs"},
      {"one.txt", "# one\n0.7 0.5 0.75 0.5\n", "one.txt:2: only one pair off the centre"},
      {"centre.txt", "0.5 0.5 0.5 0.5\n", "centre.txt: the only pair is at the centre"},
      {"nan.txt", "0.7 0.5 0.75 0.5\n0.2 0.3 NaN 0.1\n", "nan.txt:2: not a finite number: \"NaN\""},
      {"bad.txt", "u v s t\n0.7 0.5 0.75 0.5\n0.2;0.3 0.1 0.1\n",
       "bad.txt:3: numbers separated by ';' in \"0.2;0.3\""},
      {"semicolons.csv", "0.7;0.5;0.75;0.5\n",
       "semicolons.csv:1: numbers separated by ';' in \"0.7;0.5;0.75;0.5\""},
      {"short.txt", "0.7 0.5 0.75 0.5\n0.2 0.3 0.1\n", "short.txt:2: expected 4 numbers"},
      {"singular.txt", "0.7 0.5 0.75 0.5\n0.3 0.5 0.2 0.5\n0.5 0.7 0.5 0.8\n",
       "singular.txt: singular system"},
  };
  for (const auto &c : cases) {
    const std::string path = dir.write(c.name, c.text);
    const Outcome run = runInProcess({"--pairs", path});
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    // The error must begin with the file's full path: dir.file("") gives the folder part and the
    // message goes on with the file name. The text after it is left open.
    const std::string start = "radialwarp-fit: " + dir.file("") + c.message;
    EXPECT_EQ(run.err.compare(0, start.size(), start), 0) << c.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
  }
  const Outcome missing = runInProcess({"--pairs", dir.file("missing.txt")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "radialwarp-fit: " + dir.file("missing.txt") +
                             ": cannot open: No such file or directory\n");
  // A name's control characters are escapes in the one line.
  const Outcome controls = runInProcess({"--pairs", dir.file("a\nb\001.txt")});
  // The name holds a newline and a byte of value 1. Printed raw, the newline would split the error
  // over two lines, so both must appear as the visible text \n and \x01.
  EXPECT_EQ(controls.status, 1);
  EXPECT_EQ(controls.err, "radialwarp-fit: " + dir.file("a\\nb\\x01.txt") +
                              ": cannot open: No such file or directory\n");
  // Here the path is the temporary folder itself, which exists but is no pair file, so the message
  // must differ from that of a missing file.
  const Outcome folder = runInProcess({"--pairs", dir.file("")});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
  // Piped data has no file name; "standard input" takes its place, with the line number counted in
  // the same way.
  const Outcome piped = runInProcess({"--pairs", "-"}, "0.7 0.5 0.75 0.5\n0.1 0.2 0.3 inf\n");
  EXPECT_EQ(piped.err, "radialwarp-fit: standard input:2: not a finite number: \"inf\"\n");
}

TEST(FitCommand, WarnsWhenMostPairsAreNotUvCoordinates) {
  // Pixel positions fit too, to the wrong warp: the command says what pairs are.
  const std::string pixels =
      "100 200 101 202\n300 200 305 201\n150 400 149 410\n0.7 0.5 0.75 0.5\n";
  Outcome run = runInProcess({"--pairs", "-"}, pixels);
  EXPECT_EQ(run.status, 0) << run.err;
  // The first three pairs are pixel positions and only the last is in uv, so 3 of 4 are outside.
  // The run still succeeds, and the warning is the whole of the error text.
  EXPECT_EQ(run.err, "radialwarp-fit: warning: 3 of 4 pairs lie outside -1 to 2: pairs are uv "
                     "coordinates, 0 to 1 across the image (divide pixel positions by the width "
                     "and height)\n");
  EXPECT_NE(run.out, "");
  // Half of them, or pairs a strong warp carries past the unit square, are not most.
  run = runInProcess({"--pairs", "-"},
                     "100 200 101 202\n0.7 0.5 0.75 0.5\n0.2 0.3 -0.9 1.9\n0.6 0.4 2 -1\n");
  // Only the first pair is clearly outside. The last one sits exactly on the limits 2 and -1; even
  // if it counted as outside, that would make 2 of 4, a half and not most, so no warning is due.
  EXPECT_EQ(run.err, "");
}

// Runs the built program through the shell, to cover what the in-process tests cannot: real
// standard input, separate output streams and the exit status of the process.
TEST(FitCommand, TheProgramReadsStandardInputAndExitsWithItsStatus) {
  TemporaryFolder dir("radialwarp_fit_test");
  const std::string command = RADIALWARP_FIT_COMMAND;
  // `args` goes to the shell unquoted so that it is split into words, while the paths are in
  // single quotes. The same three files are overwritten by each run, so the results are read back
  // before the lambda returns.
  auto run = [&](const std::string &args, const std::string &input) {
    const std::string in = dir.write("in.txt", input);
    const std::string shell = "'" + command + "' " + args + " < '" + in + "' > '" +
                              dir.file("out.txt") + "' 2> '" + dir.file("err.txt") + "'";
    // std::system returns a wait status, not the exit code: the macros below take the code out of
    // it, and a run that did not exit normally stays at -1.
    const int raw = std::system(shell.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(dir.file("out.txt"));
    r.err = readFile(dir.file("err.txt"));
    return r;
  };
  const Outcome fitted = run("--pairs -", nodePairs(0.1f, 0.02f, 8));
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_NEAR(std::strtod(valueOf(fitted.out, "first_order").c_str(), nullptr), 0.1, 1e-6);
  // --help takes precedence: the file x is not needed and the status is 0.
  const Outcome help = run("--pairs x --help", "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: radialwarp-fit [OPTIONS]"), std::string::npos) << help.out;
  // --version also wins over an option that would otherwise be a usage error.
  const Outcome version = run("--version --frobnicate", "");
  EXPECT_EQ(version.status, 0);
  // 15 is the length of "radialwarp-fit " with its space; the version number after it is left
  // open.
  EXPECT_EQ(version.out.compare(0, 15, "radialwarp-fit "), 0) << version.out;
  const Outcome usage = run("--invert 1", "");
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err, "radialwarp-fit: --invert: At least 2 required but received 1\n");
  // A single pair at the centre says nothing about the warp, so the fit fails with 1, and no
  // partial result may reach standard output.
  const Outcome failed = run("--pairs -", "0.5 0.5 0.5 0.5\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
}
