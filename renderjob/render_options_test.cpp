// SPDX-License-Identifier: Apache-2.0
#include "renderjob/render_options.h"
#include "renderjob/scene_from_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <functional>
#include <locale>
#include <string>
#include <vector>

using renderjob::ParseResult;
using renderjob::RenderOptions;
using renderjob::TextureSource;
using textures::TextureFilter;

namespace {

// Checks how radialwarp-render's arguments become RenderOptions, how those options are written
// back as arguments, and which metadata an output carries. The parser tests are tables: a row
// holds an argument list and what must come of it, and a loop feeds the list to parseRenderOptions
// and quotes it when a check fails. The round trip joins the parser to toArguments, and the help
// and version tests compare the parser's message with the functions that make those texts. The
// locale tests change state of the whole process, so they must put the old locale back before they
// end. The metadata tests skip the parser, build scenes by hand and pass them to outputMetadata.
std::string joined(const std::vector<std::string> &args) {
  std::string s;
  // The quotes show where an argument begins and ends, so {"-o", "a b"} prints as '-o' 'a b' and
  // cannot be mistaken for three arguments. They also keep s non-empty after the first argument,
  // even an empty one, which is what makes the test for the separating space reliable.
  for (const std::string &a : args)
    s += (s.empty() ? "" : " ") + ("'" + a + "'");
  // An empty list is itself a case in the rejection table, and its failure message would otherwise
  // start with nothing before the colon.
  return s.empty() ? "(no arguments)" : s;
}

/// A decimal point of ',' for every C++ stream that does not choose its own locale.
struct CommaDecimal : std::numpunct<char> {
  // A facet derived from std::numpunct<char> is installed in that facet's own slot, so number
  // formatting and parsing by streams with such a locale go through this override. The thousands
  // grouping stays that of the base class, which is none.
  char do_decimal_point() const override { return ','; }
};

} // namespace

// The expected values are written out as literals, not taken from radial::kNodeFirstOrder and the
// other constants, so a changed default fails here. The help test lists several of the same
// figures, among them 0.5 and -0.45; a deliberate change has to be made in both.
TEST(RenderOptions, DefaultsWithOnlyAnOutput) {
  const ParseResult r = renderjob::parseRenderOptions({"-o", "out.png"});
  // The options are complete only for a Run result, so a failed parse ends the test here instead
  // of comparing half-filled fields.
  ASSERT_EQ(r.kind, ParseResult::Run) << r.message;
  const RenderOptions &o = r.options;
  EXPECT_EQ(o.output, "out.png");
  EXPECT_EQ(o.texture.kind, TextureSource::Kind::Checker);
  // Zero means that no size was given. The parser must leave it so and not fill in 512x512,
  // because the size may still come from the texture.
  EXPECT_EQ(o.width, 0);
  EXPECT_EQ(o.height, 0);
  EXPECT_EQ(o.firstOrder, 0.5);
  // -0.45 has no exact binary form, yet an exact comparison is right: the same decimal rounds to
  // the same double on both sides.
  EXPECT_EQ(o.secondOrder, -0.45);
  EXPECT_FALSE(o.fill.has_value());
  EXPECT_FALSE(o.fillTexture.has_value());
  EXPECT_TRUE(o.work);
  EXPECT_EQ(o.filter, TextureFilter::Bilinear);
  EXPECT_EQ(o.samples, 1);
  EXPECT_EQ(o.threads, 0);
  EXPECT_EQ(o.modulePath, "");
  EXPECT_FALSE(o.stats);
  EXPECT_FALSE(o.quiet);
  EXPECT_FALSE(o.inverse);
  EXPECT_EQ(o.overscan, 0.0);
  // Neither the texture nor the fill texture is "uv" here: one is the checker and the other is
  // unset.
  EXPECT_FALSE(renderjob::holdsCoordinates(o));
}

// A row checks just the fields its predicate names, and any other effect of its arguments goes
// unnoticed. A new option therefore needs a row here for its spellings, a place in the round trip
// and its text in the help test.
TEST(RenderOptions, AcceptsEveryOptionInEachSpelling) {
  struct Case {
    std::vector<std::string> args;
    // Rows look at different fields, so each carries a predicate and not an expected value.
    // std::function gives the lambdas, which each have a type of their own, one common type that
    // an array can hold.
    std::function<bool(const RenderOptions &)> holds;
  };
  // Several rows sit on the last accepted value of a range: 32768 for a side of --size, 16 for
  // --samples, 1024 for --threads, 1 for --overscan. The rejection table holds the next step
  // beyond each (32769, 17, 1025, 1.0001), so a moved limit has to be changed in both tables.
  const Case cases[] = {
      {{"--output", "a.png"}, [](const RenderOptions &o) { return o.output == "a.png"; }},
      {{"--output=a=b.png"}, [](const RenderOptions &o) { return o.output == "a=b.png"; }},
      {{"-oa.png"}, [](const RenderOptions &o) { return o.output == "a.png"; }},
      // The next argument is the value, whatever it holds.
      {{"-o", "-dash.png"}, [](const RenderOptions &o) { return o.output == "-dash.png"; }},
      {{"-o", "--stats"}, [](const RenderOptions &o) { return o.output == "--stats" && !o.stats; }},
      {{"-o", "x.png", "--"}, // a "--" with nothing after it
       [](const RenderOptions &o) { return o.output == "x.png"; }},
      {{"--first-order", "-.5", "--second-order", "-1", "-o", "x.png"},
       [](const RenderOptions &o) { return o.firstOrder == -0.5 && o.secondOrder == -1.0; }},
      {{"-o", "x.png", "--texture", "tex.png"},
       [](const RenderOptions &o) {
         // A word that is not one of the built-in names is taken as a file path and kept as typed.
         // The parser touches no file, so tex.png need not exist.
         return o.texture.kind == TextureSource::Kind::File && o.texture.path == "tex.png";
       }},
      {{"-o", "x.png", "--texture=checker"},
       [](const RenderOptions &o) { return o.texture.kind == TextureSource::Kind::Checker; }},
      {{"-o", "x.png", "--texture", "a.png", "--texture", "checker"}, // the last one wins
       [](const RenderOptions &o) { return o.texture.kind == TextureSource::Kind::Checker; }},
      {{"-o", "x.png", "--size", "64x32"},
       [](const RenderOptions &o) { return o.width == 64 && o.height == 32; }},
      {{"-o", "x.png", "--size=1x32768"},
       [](const RenderOptions &o) { return o.width == 1 && o.height == 32768; }},
      {{"-o", "x.png", "--first-order", "-0.3", "--second-order=1e-2"},
       [](const RenderOptions &o) { return o.firstOrder == -0.3 && o.secondOrder == 0.01; }},
      {{"-o", "x.png", "--first-order", "+2", "--second-order", ".5"},
       [](const RenderOptions &o) { return o.firstOrder == 2.0 && o.secondOrder == 0.5; }},
      {{"-o", "x.png", "--first-order", "3.", "--second-order", "-1E+1"},
       [](const RenderOptions &o) { return o.firstOrder == 3.0 && o.secondOrder == -10.0; }},
      {{"-o", "x.png", "--fill", "0,0.5,1"},
       [](const RenderOptions &o) {
         // The optional is tested first, so && stops before an unset fill would be dereferenced. 0
         // and 1 are the ends of the accepted range, and the three numbers are exact in binary.
         return o.fill && (*o.fill)[0] == 0.0 && (*o.fill)[1] == 0.5 && (*o.fill)[2] == 1.0;
       }},
      {{"-o", "x.png", "--fill-texture", "fill.png"},
       [](const RenderOptions &o) {
         // A fill texture must not leave a fill colour behind as well, since the two exclude each
         // other; hence the last condition.
         return o.fillTexture && o.fillTexture->kind == TextureSource::Kind::File &&
                o.fillTexture->path == "fill.png" && !o.fill;
       }},
      {{"-o", "x.png", "--fill-texture=checker"},
       [](const RenderOptions &o) {
         // A TextureSource is a checker by default, so the kind alone proves little. That the
         // optional holds a value is what tells an explicit checker fill from no fill texture at
         // all.
         return o.fillTexture && o.fillTexture->kind == TextureSource::Kind::Checker;
       }},
      {{"-o", "x.png", "--work", "off"}, [](const RenderOptions &o) { return !o.work; }},
      {{"-o", "x.png", "--work=on"}, [](const RenderOptions &o) { return o.work; }},
      {{"-o", "x.png", "--filter", "nearest"},
       [](const RenderOptions &o) { return o.filter == TextureFilter::Nearest; }},
      {{"-o", "x.png", "--filter=bilinear"},
       [](const RenderOptions &o) { return o.filter == TextureFilter::Bilinear; }},
      {{"-o", "x.png", "--samples", "16", "--threads", "1024"},
       [](const RenderOptions &o) { return o.samples == 16 && o.threads == 1024; }},
      {{"-o", "x.png", "--samples=1", "--threads=0"},
       [](const RenderOptions &o) { return o.samples == 1 && o.threads == 0; }},
      {{"-o", "x.png", "--samples", "007"}, [](const RenderOptions &o) { return o.samples == 7; }},
      {{"-o", "x.png", "--module", "/opt/rw/module.so"},
       [](const RenderOptions &o) { return o.modulePath == "/opt/rw/module.so"; }},
      {{"--scene", "net.rws", "-o", "x.png", "--size", "8x8", "--samples", "2", "--overscan",
        "0.5"},
       [](const RenderOptions &o) {
         // --size, --samples and --overscan go with a scene because they are not among the options
         // that build the network, which --scene excludes.
         return o.scenePath == "net.rws" && !o.printScene && o.width == 8 && o.samples == 2;
       }},
      {{"-o", "x.png", "--scene=-"}, [](const RenderOptions &o) { return o.scenePath == "-"; }},
      // Printing the scene needs no output file.
      {{"--print-scene", "--texture", "uv", "--fill", "1,0,0"},
       [](const RenderOptions &o) {
         return o.printScene && o.output.empty() && o.texture.kind == TextureSource::Kind::Uv;
       }},
      {{"--print-scene", "--inverse"},
       [](const RenderOptions &o) { return o.printScene && o.inverse; }},
      {{"--stats", "--quiet", "-o", "x.png"},
       [](const RenderOptions &o) { return o.stats && o.quiet && o.output == "x.png"; }},
      {{"-o", "x.exr", "--overscan", "100x60px"},
       [](const RenderOptions &o) {
         // The "px" ending sends the value to overscanPixels, across first and then down, and
         // leaves the fraction in overscan at 0. A plain number does the reverse, so at most one
         // of the two fields is in use.
         return o.overscanPixels == std::pair<int, int>{100, 60} && o.overscan == 0.0;
       }},
      {{"-o", "x.exr", "--windows", "plate"},
       [](const RenderOptions &o) { return o.plateWindows; }},
      {{"-o", "x.exr", "--overscan=12px"},
       [](const RenderOptions &o) {
         // A single number counts for both axes: 12px gives 12 across and 12 down.
         return o.overscanPixels == std::pair<int, int>{12, 12};
       }},
      {{"-o", "x.png", "--texture", "uv", "--inverse", "--overscan", "0.25"},
       [](const RenderOptions &o) {
         // An overscan of 0.25 makes the image cover uv from -0.25 to 1.25. The uv texture makes
         // the output coordinates even when the inverse is rendered.
         return o.texture.kind == TextureSource::Kind::Uv && o.inverse && o.overscan == 0.25 &&
                renderjob::holdsCoordinates(o);
       }},
      {{"-o", "x.png", "--fill-texture=uv", "--overscan=1"},
       [](const RenderOptions &o) {
         // The main texture is still the checker here, so the fill texture alone is enough to make
         // the output count as coordinates.
         return o.fillTexture && o.fillTexture->kind == TextureSource::Kind::Uv &&
                o.overscan == 1.0 && renderjob::holdsCoordinates(o) && !o.inverse;
       }},
      {{"-o", "map.png", "--texture", "uv", "--output-colorspace", "linear"},
       [](const RenderOptions &o) { return renderjob::holdsCoordinates(o); }},
      {{"-o", "x.png", "--texture", "./uv", "--overscan", "0"}, // a file named like the built-in
       [](const RenderOptions &o) {
         // The "./" stays in the path. It is what makes the word differ from the built-in name,
         // also when the options are written out and parsed again.
         return o.texture.kind == TextureSource::Kind::File && o.texture.path == "./uv" &&
                o.overscan == 0.0 && !renderjob::holdsCoordinates(o);
       }},
      // Image formats and colour.
      {{"-o", "x.exr"},
       [](const RenderOptions &o) {
         // The depth stays unset although OpenEXR has a default one, so later code can tell a
         // depth that was asked for from one that follows from the format.
         return !o.depth && o.textureColorspace == image::TextureColorspace::Auto &&
                o.outputColorspace == imagefile::OutputColorspace::Auto;
       }},
      {{"-o", "x.EXR", "--depth", "float"},
       [](const RenderOptions &o) { return o.depth == imagefile::OutputDepth::Float; }},
      {{"-o", "x.tiff", "--depth=8", "--depth", "16"}, // the last one wins
       [](const RenderOptions &o) { return o.depth == imagefile::OutputDepth::UInt16; }},
      {{"-o", "x.tif", "--depth", "float"},
       [](const RenderOptions &o) { return o.depth == imagefile::OutputDepth::Float; }},
      {{"-o", "x.jpeg", "--depth", "8"},
       [](const RenderOptions &o) { return o.depth == imagefile::OutputDepth::UInt8; }},
      {{"-o", "scan.DPX", "--depth", "12"},
       [](const RenderOptions &o) { return o.depth == imagefile::OutputDepth::UInt12; }},
      // No extension: the command decides (a FIFO or device is written as PNG).
      {{"-o", "/dev/stdout", "--depth", "16"},
       [](const RenderOptions &o) { return o.depth == imagefile::OutputDepth::UInt16; }},
      {{"-o", "x.png", "--texture-colorspace", "linear", "--output-colorspace=srgb"},
       [](const RenderOptions &o) {
         return o.textureColorspace == image::TextureColorspace::Linear &&
                o.outputColorspace == imagefile::OutputColorspace::Srgb;
       }},
      {{"-o", "out.####.exr", "--frames", "1001-1005x2,7", "--keep-going"},
       [](const RenderOptions &o) {
         // 1001-1005x2 gives 1001, 1003 and 1005, and the 7 follows them: the list keeps the order
         // in which it was written and is not sorted.
         return o.frames == std::vector<int>{1001, 1003, 1005, 7} && o.keepGoing;
       }},
      {{"-o", "out.%04d.exr", "--frames=3"},
       [](const RenderOptions &o) {
         // A chunk count of 0 means that no --chunk was given. That differs from --chunk=1/1,
         // which has a count of 1 and covers the whole list.
         return o.frames == std::vector<int>{3} && !o.keepGoing && o.chunk.count == 0 &&
                !o.logFormat;
       }},
      // Farms' frame lists: negative frames, a value that starts with a '-', a chunk, JSON logs.
      {{"-o", "out.####.exr", "--frames", "-2-1:2", "--chunk", "2/3", "--log-format", "json"},
       [](const RenderOptions &o) {
         // In "-2-1:2" the first '-' is a sign and the second separates the ends, so the range
         // runs from -2 to 1 in steps of 2: -2 and 0, as 2 would lie past the end. Both frames
         // stay in the list although chunk 2 of 3 is chosen, because the parser stores the chunk
         // beside the frames and does not cut the list.
         return o.frames == std::vector<int>{-2, 0} && o.chunk.index == 2 && o.chunk.count == 3 &&
                o.logFormat == sequence::LogFormat::Json;
       }},
      {{"-o", "out.####.exr", "--frames=-3", "--chunk=1/1", "--log-format=text"},
       [](const RenderOptions &o) {
         // "=-3" is one negative frame, not a range without a start.
         return o.frames == std::vector<int>{-3} && o.chunk.count == 1 &&
                o.logFormat == sequence::LogFormat::Text;
       }},
      {{"-o", "x.png", "--texture-colorspace=srgb", "--output-colorspace", "linear"},
       [](const RenderOptions &o) {
         return o.textureColorspace == image::TextureColorspace::Srgb &&
                o.outputColorspace == imagefile::OutputColorspace::Linear;
       }},
  };
  for (const Case &c : cases) {
    const ParseResult r = renderjob::parseRenderOptions(c.args);
    // This stops the whole test at the first row that does not parse, since the predicate would
    // read incomplete options. A predicate that fails below lets the remaining rows run.
    ASSERT_EQ(r.kind, ParseResult::Run) << joined(c.args) << ": " << r.message;
    EXPECT_TRUE(c.holds(r.options)) << joined(c.args);
  }
}

// The wording is compared as well as the refusal, so a changed message needs its rows changed too.
// Some rows are held to text in CLI11's own style, such as "stats was given a disallowed flag
// override", which names the option without its dashes.
TEST(RenderOptions, RejectsBadInputWithOneLineNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char *start;     // the message starts with this
    // A member with a default initialiser can be left out of an aggregate, so rows that need no
    // second text stop after two entries.
    const char *also = ""; // and contains this
  };
  // Some numbers are picked for how they could slip through. 18446744073709551617 is 2 to the 64th
  // plus 1 and would become a valid 1 if it wrapped in 64 bits. 3.5e38 and -3.41e38 are ordinary
  // doubles but lie beyond the largest float, about 3.403e38. The frame range 0-999999999 has ends
  // that are each accepted, but it spans a thousand million frames, so it must be refused by the
  // limit on the count.
  const Case cases[] = {
      {{}, "nothing to do: give the output image with -o FILE", "(see --help)"},
      {{"--texture", "a.png"}, "--output: missing"},
      {{"-o"}, "--output:", "missing"},
      {{"--output"}, "--output:", "missing"},
      {{"--output="}, "--output:", "missing"},
      {{"-o", ""}, "--output: expected a file name"},
      {{"-o", "x.png", "--bogus"}, "--bogus: unknown option"},
      {{"-o", "x.png", "--bogus=3"}, "--bogus: unknown option"},
      {{"-o", "x.png", "-x"}, "-x: unknown option"},
      // Unknown options and words of closed sets name the nearest known one.
      {{"-o", "x.png", "--first_order", "0.3"},
       "--first_order: unknown option",
       "(did you mean --first-order?)"},
      {{"-o", "x.png", "--sample=4"}, "--sample: unknown option", "(did you mean --samples?)"},
      {{"-o", "x.png", "--Quiet"}, "--Quiet: unknown option", "(did you mean --quiet?)"},
      {{"-o", "x.png", "--filter", "nearst"},
       "--filter: expected \"nearest\" or \"bilinear\", got \"nearst\"",
       "(did you mean \"nearest\"?)"},
      {{"-o", "x.png", "--display", "sRGB - Display", "--output-colorspace", "srgb"},
       "--output-colorspace excludes --display"},
      {{"-o", "x.png", "--work", "Off"}, "--work:", "(did you mean \"off\"?)"},
      {{"-o", "x.png", "stray"}, "unexpected argument \"stray\""},
      {{"-o", "x.png", "-"}, "unexpected argument \"-\""},
      {{"-o", "x.png", "--", "--samples", "2"}, "unexpected argument \"--\""},
      {{"-o", "x.png", "--stats=1"}, "stats was given a disallowed flag override"},
      {{"-o", "x.png", "--texture="}, "--texture:", "missing"},
      {{"-o", "x.png", "--texture", ""}, "--texture: expected \"checker\", \"uv\" or an image"},
      {{"-o", "x.png", "--size", "512"}, "--size:"},
      {{"-o", "x.png", "--size", "0x10"}, "--size:"},
      {{"-o", "x.png", "--size", "10x0"}, "--size:"},
      {{"-o", "x.png", "--size", "-5x10"}, "--size:"},
      {{"-o", "x.png", "--size", "32769x1"}, "--size:", "got \"32769x1\""},
      {{"-o", "x.png", "--size", "99999999999999999999x1"}, "--size:"},
      {{"-o", "x.png", "--size", "10x10x10"}, "--size:"},
      {{"-o", "x.png", "--size", "10X10"}, "--size:"},
      {{"-o", "x.png", "--size", " 10x10"}, "--size:"},
      {{"-o", "x.png", "--size", "1.5x2"}, "--size:"},
      {{"-o", "x.png", "--size"}, "--size:", "missing"},
      {{"-o", "x.png", "--first-order", "1.5x"},
       "--first-order: expected a number",
       "got \"1.5x\""},
      {{"-o", "x.png", "--first-order", ""}, "--first-order: expected a number"},
      {{"-o", "x.png", "--first-order", "."}, "--first-order: expected a number"},
      {{"-o", "x.png", "--first-order", "1e"}, "--first-order: expected a number"},
      {{"-o", "x.png", "--first-order", "0x10"}, "--first-order: expected a number"},
      {{"-o", "x.png", "--first-order", "1,5"}, "--first-order: expected a number"},
      {{"-o", "x.png", "--first-order", " 1"}, "--first-order: expected a number"},
      {{"-o", "x.png", "--first-order", "1 "}, "--first-order: expected a number"},
      {{"-o", "x.png", "--first-order", "nan"},
       "--first-order: expected a finite number",
       "got \"nan\""},
      {{"-o", "x.png", "--second-order", "-inf"}, "--second-order: expected a finite number"},
      {{"-o", "x.png", "--second-order", "Infinity"}, "--second-order: expected a finite number"},
      {{"-o", "x.png", "--second-order", "1e999"}, "--second-order: expected a finite number"},
      // Coefficients are the node's floats: beyond their range is not a finite coefficient.
      {{"-o", "x.png", "--first-order", "3.5e38"},
       "--first-order: expected a finite number",
       "got \"3.5e38\" (beyond the float range)"},
      {{"-o", "x.png", "--second-order", "-3.41e38"}, "--second-order: expected a finite number"},
      {{"-o", "x.png", "--second-order", "-1e39"}, "--second-order: expected a finite number"},
      {{"-o", "x.png", "--second-order"}, "--second-order:", "missing"},
      {{"-o", "x.png", "--fill", "0.5,0.5"}, "--fill:"},
      {{"-o", "x.png", "--fill", "0.5,0.5,0.5,0.5"}, "--fill:"},
      {{"-o", "x.png", "--fill", "0.5,0.5,"}, "--fill:"},
      {{"-o", "x.png", "--fill", "0.5,1.01,0"}, "--fill:", "got \"0.5,1.01,0\""},
      {{"-o", "x.png", "--fill", "-0.1,0,0"}, "--fill:"},
      {{"-o", "x.png", "--fill", "0, 0, 0"}, "--fill:"},
      {{"-o", "x.png", "--fill", "nan,0,0"}, "--fill:"},
      {{"-o", "x.png", "--fill", "red"}, "--fill:"},
      {{"-o", "x.png", "--fill", "0,0,0", "--fill-texture", "checker"},
       "--fill excludes --fill-texture"},
      {{"-o", "x.png", "--fill-texture", "a.png", "--fill=1,1,1"},
       "--fill excludes --fill-texture"},
      {{"-o", "x.png", "--work", "yes"}, "--work:"},
      {{"-o", "x.png", "--work", "ON"}, "--work:", "(did you mean \"on\"?)"},
      {{"-o", "x.png", "--filter", "cubic"}, "--filter:", "got \"cubic\""},
      {{"-o", "x.png", "--samples", "0"}, "--samples:", "got \"0\""},
      {{"-o", "x.png", "--samples", "17"}, "--samples:"},
      {{"-o", "x.png", "--samples", "-1"}, "--samples:"},
      {{"-o", "x.png", "--samples", "2.0"}, "--samples:"},
      {{"-o", "x.png", "--samples", "4x"}, "--samples:"},
      {{"-o", "x.png", "--samples", ""}, "--samples:"},
      {{"-o", "x.png", "--threads", "1025"}, "--threads:", "got \"1025\""},
      {{"-o", "x.png", "--threads", "-1"}, "--threads:"},
      {{"-o", "x.png", "--threads", "18446744073709551617"}, "--threads:"},
      {{"-o", "x.png", "--inverse=on"}, "inverse was given a disallowed flag override"},
      {{"-o", "x.png", "--overscan", "1.0001"}, "--overscan:", "got \"1.0001\""},
      {{"-o", "x.png", "--overscan", "-0.1"}, "--overscan:"},
      {{"-o", "x.png", "--overscan", "nan"}, "--overscan:"},
      {{"-o", "x.png", "--overscan", "10%"}, "--overscan:"},
      {{"-o", "x.png", "--overscan", "16385px"},
       "--overscan: expected a fraction from 0 to 1, Wpx or WxHpx"},
      {{"-o", "x.png", "--overscan", "10x-1px"}, "--overscan:"},
      {{"-o", "x.png", "--overscan", "px"}, "--overscan:"},
      {{"-o", "x.exr", "--windows", "plate", "--overscan", "0.1"}, "--windows: plate takes"},
      {{"-o", "x.exr", "--windows", "data"}, "--windows: expected"},
      {{"-o", "x.png", "--overscan"}, "--overscan:", "missing"},
      {{"-o", "x.png", "--scene", "s.rws", "--texture", "checker"}, "--texture excludes --scene"},
      {{"-o", "x.png", "--work", "on", "--scene", "s.rws"}, "--work excludes --scene"},
      {{"-o", "x.png", "--scene", "s.rws", "--inverse"}, "--inverse excludes --scene"},
      {{"-o", "x.png", "--canvas", "square"},
       "--canvas: expected \"frame\", \"width\" or \"diagonal\", got \"square\""},
      {{"-o", "x.png", "--canvas", "Diagonal"}, "--canvas:", "(did you mean \"diagonal\"?)"},
      {{"-o", "x.png", "--canvas"}, "--canvas:", "missing"},
      {{"-o", "x.png", "--scene", "s.rws", "--canvas", "width"}, "--canvas excludes --scene"},
      {{"-o", "x.png", "--scene", "s.rws", "--texture-colorspace", "linear"},
       "--texture-colorspace excludes --scene"},
      {{"--scene", "s.rws", "--print-scene"}, "--scene excludes --print-scene"},
      {{"-o", "x.png", "--scene", ""}, "--scene: expected a scene file name"},
      {{"-o", "x.png", "--scene"}, "--scene:", "missing"},
      {{"-o", "x.png", "--print-scene=yes"}, "print-scene was given a disallowed flag override"},
      {{"-o", "map.png", "--texture", "uv", "--output-colorspace", "srgb"},
       "--output-colorspace:",
       "never sRGB-encoded"},
      {{"-o", "map.exr", "--fill-texture=uv", "--output-colorspace=srgb"}, "--output-colorspace:"},
      {{"-o", "x.gif"}, "--output: x.gif: unknown image format \".gif\""},
      {{"-o", "x.bmp", "--depth", "8"}, "--output: x.bmp: unknown image format \".bmp\""},
      {{"-o", "fifo", "--depth", "half"}, "--depth: PNG files cannot hold depth half"},
      {{"-o", "x.png", "--depth", "half"}, "--depth: PNG files cannot hold depth half", "8, 16"},
      {{"-o", "x.png", "--depth", "float"}, "--depth: PNG files cannot hold depth float"},
      {{"-o", "x.exr", "--depth", "16"},
       "--depth: OpenEXR files cannot hold depth 16",
       "half, float"},
      {{"-o", "x.tif", "--depth", "half"},
       "--depth: TIFF files cannot hold depth half",
       "8, 16, float"},
      {{"-o", "x.jpg", "--depth", "16"}, "--depth: JPEG files cannot hold depth 16"},
      {{"-o", "x.png", "--depth", "10"}, "--depth: PNG files cannot hold depth 10", "8, 16"},
      {{"-o", "scan.dpx", "--depth", "half"},
       "--depth: DPX files cannot hold depth half",
       "(they take 8, 10, 12, 16)"},
      {{"-o", "x.exr", "--depth", "8"}, "--depth: OpenEXR files cannot hold depth 8"},
      {{"-o", "x.jpg", "--depth", "float"},
       "--depth: JPEG files cannot hold depth float",
       "(they take 8)"},
      {{"-o", "x.png", "--depth", "32"},
       "--depth: expected \"8\", \"10\", \"12\", \"16\", \"half\" or \"float\"",
       "got \"32\""},
      {{"-o", "x.png", "--depth", "Half"}, "--depth: expected", "(did you mean \"half\"?)"},
      {{"-o", "x.png", "--depth"}, "--depth:", "missing"},
      {{"-o", "map.png", "--texture", "uv", "--output-colorspace", "ACEScg"},
       "--output-colorspace: \"ACEScg\" with the uv texture: its coordinates are data"},
      {{"-o", "x.png", "--exposure", "1"}, "--exposure: only with --display or --view"},
      {{"-o", "x.png", "--display", "sRGB - Display", "--gamma", "0"},
       "--gamma: expected a number from 0.1 to 10, got \"0\""},
      {{"-o", "map.png", "--texture", "uv", "--view", "Raw"},
       "--view: with the uv texture: its coordinates are data"},
      {{"-o", "x.png", "--output-colorspace="}, "--output-colorspace:", "missing"},
      // CLI11's order: what it finds while it reads the arguments (a missing value, a flag with a
      // value), then each option's values in the order of --help (the last one given counts,
      // but every one given is checked), then the exclusions, then the arguments it could not
      // place; last what the parser checks of the options as a whole (an output, the depth).
      {{"--samples", "0", "--stats=1", "-o", "x.png"}, "stats was given"},
      {{"--threads", "-1", "--samples", "0", "-o", "x.png"}, "--samples:"},
      {{"-o", "x.gif", "--depth", "9"}, "--output: x.gif"},
      {{"-o", "x.png", "--samples", "0", "--samples", "2"}, "--samples:", "got \"0\""},
      {{"-o", "x.png", "--bogus", "--samples", "0"}, "--samples:"},
      {{"-o", "x.png", "--bogus", "--scene", "s", "--work", "on"}, "--work excludes --scene"},
      {{"--bogus", "stray"}, "--bogus: unknown option"},
      {{"-o", "x.png", "--depth", "half", "--bogus"}, "--bogus: unknown option"},
      {{"-o", "x.png", "stray", "--bogus"}, "unexpected argument \"stray\""},
      // Sequences: a frame pattern in the output and --frames go together.
      {{"-o", "out.####.png"}, "--output: \"out.####.png\" holds a frame pattern", "--frames"},
      // Control characters of a value quoted are written as escapes: the message is one line.
      {{"-o", "a\r\n\x01.####.png"}, "--output: \"a\\r\\n\\x01.####.png\" holds a frame pattern"},
      {{"-o", "out.%04d.png", "--texture", "in.%04d.png"}, "--output:", "--frames"},
      {{"-o", "out.png", "--frames", "1-3"}, "--frames: the output \"out.png\" holds no frame"},
      {{"-o", "out.png", "--keep-going"}, "--keep-going: only with --frames"},
      {{"-o", "out.#.png", "--frames", "3-1"}, "--frames: \"3-1\": the first frame comes after"},
      {{"-o", "out.#.png", "--frames", "1-3x0"}, "--frames: \"1-3x0\": the step"},
      {{"-o", "out.#.png", "--frames", "1-3,2"}, "--frames: frame 2 is listed twice"},
      {{"-o", "out.#.png", "--frames", ""}, "--frames: expected frames"},
      {{"-o", "out.#.png", "--frames", "--5"}, "--frames: expected frames"},
      {{"-o", "out.png", "--chunk", "1/2"}, "--chunk: only with --frames"},
      {{"-o", "out.#.png", "--frames", "1-4", "--chunk", "0/2"}, "--chunk: \"0/2\": K must be"},
      {{"-o", "out.#.png", "--frames", "1-4", "--chunk", "2"}, "--chunk: expected K/N"},
      {{"-o", "out.png", "--log-format", "json"}, "--log-format: only with --frames"},
      {{"-o", "out.#.png", "--frames", "1", "--log-format", "jsn"}, "--log-format:", "\"json\""},
      {{"-o", "out.#.png", "--frames", "1-"}, "--frames: expected frames"},
      {{"-o", "out.#.png", "--frames", "1,,2"}, "--frames: expected frames"},
      {{"-o", "out.#.png", "--frames", "1x2"}, "--frames: expected frames"},
      {{"-o", "out.#.png", "--frames", "1000000000"}, "--frames: expected frames"},
      {{"-o", "out.#.png", "--frames", "0-999999999"}, "--frames: more than 1000000 frames"},
  };
  // The checks are all of the EXPECT kind, so one run reports each row that fails and not just the
  // first. That is possible because they read only the kind and the message, not the options,
  // which are incomplete after an error.
  for (const Case &c : cases) {
    const ParseResult r = renderjob::parseRenderOptions(c.args);
    EXPECT_EQ(r.kind, ParseResult::UsageError) << joined(c.args);
    // With position 0, rfind can match only at the start of the message, so a result of 0 means
    // that the message begins with the text. Anything else gives npos, even when the text occurs
    // further on.
    EXPECT_EQ(r.message.rfind(c.start, 0), 0u) << joined(c.args) << ": " << r.message;
    // A value quoted in a message could bring its own line break. The row whose output name holds
    // a carriage return, a newline and a control character puts this to the test: they must appear
    // as \r, \n and \x01 spelled out.
    EXPECT_EQ(r.message.find('\n'), std::string::npos) << joined(c.args) << ": " << r.message;
    EXPECT_NE(r.message.find(c.also), std::string::npos) << joined(c.args) << ": " << r.message;
  }
}

// Options go from arguments to fields, back to arguments and to fields again, and the two sets of
// fields must agree. The second list may differ from the first in spelling and order, since
// toArguments uses the "--name=value" form, so the lists compared are the ones it writes itself.
TEST(RenderOptions, ArgumentsOfOptionsReadBackAsTheSameOptions) {
  // Every option in one of the lists; the fuzzer compares whatever parses.
  const std::vector<std::vector<std::string>> cases = {
      {"-o", "x.png"},
      {"-o", "x.exr", "--overscan", "10x6px"},
      {"-o", "x.exr", "--windows", "plate"},
      {"-o",
       "x.exr",
       "--texture",
       "plate.exr",
       "--size",
       "64x32",
       "--first-order",
       "0.1",
       "--second-order",
       "-1e-7",
       "--fill",
       "0.25,0.5,1",
       "--work",
       "off",
       "--filter",
       "nearest",
       "--overscan",
       "0.125",
       "--samples",
       "3",
       "--threads",
       "2",
       "--depth",
       "float",
       "--texture-colorspace",
       "srgb",
       "--layer",
       "beauty",
       "--output-colorspace",
       "linear",
       "--alpha",
       "drop",
       "--module",
       "m.so",
       "--stats",
       "--quiet",
       "--inverse"},
      {"-o", "out.#.tif", "--fill-texture", "uv", "--frames", "3,1-2", "--keep-going"},
      {"-o", "out.exr", "--canvas", "diagonal", "--inverse"},
      {"-o", "out.#.exr", "--frames", "-4--1,7", "--chunk", "2/3", "--log-format", "json"},
      {"--scene", "s.rws", "--serve", "--port", "0", "--listen", "::1"},
      {"--print-scene", "--texture", "./uv", "--fill-texture", "checker"},
  };
  for (const std::vector<std::string> &args : cases) {
    // The trace adds the arguments of the current list to failures below, whose own text names
    // just two fields and their values.
    SCOPED_TRACE(joined(args));
    const ParseResult first = renderjob::parseRenderOptions(args);
    ASSERT_EQ(first.kind, ParseResult::Run) << first.message;
    // The written list must not hold an option that its combination refuses, or the second parse
    // fails: the row with --scene would be rejected if the default --texture were written out
    // beside it.
    const std::vector<std::string> written = renderjob::toArguments(first.options);
    const ParseResult again = renderjob::parseRenderOptions(written);
    ASSERT_EQ(again.kind, ParseResult::Run) << again.message << " for " << joined(written);
    const RenderOptions &a = first.options, &b = again.options;
    // Writing the options a second time must give the same list. This alone is not enough, because
    // an option that toArguments forgot would be missing from both lists and they would still
    // match; comparing the fields one by one finds such a loss.
    EXPECT_EQ(renderjob::toArguments(b), written);
    EXPECT_EQ(a.output, b.output);
    EXPECT_EQ(renderjob::textureArgument(a.texture), renderjob::textureArgument(b.texture));
    // The name does not settle the kind: a file whose path is just "uv" would be spelled like the
    // built-in texture.
    EXPECT_EQ(a.texture.kind, b.texture.kind);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.canvas, b.canvas);
    // Doubles are compared exactly, with no tolerance, because toArguments promises the shortest
    // text that reads back as the same double. -1e-7 in the longest list tries this on a value
    // with an exponent.
    EXPECT_EQ(a.firstOrder, b.firstOrder);
    EXPECT_EQ(a.secondOrder, b.secondOrder);
    // Two optionals are equal when both are empty or both hold equal values, so this also fails if
    // an unset fill came back as a colour.
    EXPECT_EQ(a.fill, b.fill);
    // Only presence is compared here. The name of the fill texture is covered by the comparison of
    // the written lists above.
    EXPECT_EQ(a.fillTexture.has_value(), b.fillTexture.has_value());
    EXPECT_EQ(a.work, b.work);
    EXPECT_EQ(a.filter, b.filter);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.threads, b.threads);
    EXPECT_EQ(a.modulePath, b.modulePath);
    EXPECT_EQ(a.stats, b.stats);
    EXPECT_EQ(a.quiet, b.quiet);
    EXPECT_EQ(a.inverse, b.inverse);
    EXPECT_EQ(a.scenePath, b.scenePath);
    EXPECT_EQ(a.printScene, b.printScene);
    EXPECT_EQ(a.serve, b.serve);
    // Port and address are written only with --serve. For the other lists both sides hold the
    // defaults; the list with port 0 and listen ::1 is the one that shows the values survive.
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.listen, b.listen);
    EXPECT_EQ(a.overscan, b.overscan);
    EXPECT_EQ(a.overscanPixels, b.overscanPixels);
    EXPECT_EQ(a.plateWindows, b.plateWindows);
    // The numbers and their order must survive, however the ranges were written: "3,1-2" stands
    // for 3, 1, 2, and "-4--1,7" for -4, -3, -2, -1, 7.
    EXPECT_EQ(a.frames, b.frames);
    // The chunk has to come back beside the full frame list. If the written list held only the
    // frames of the chunk, the chunk would be taken from it a second time after reading.
    EXPECT_EQ(a.chunk.index, b.chunk.index);
    EXPECT_EQ(a.chunk.count, b.chunk.count);
    EXPECT_EQ(a.logFormat, b.logFormat);
    EXPECT_EQ(a.keepGoing, b.keepGoing);
    // An unset depth must stay unset. Writing out the default of the format instead would turn it
    // into a request.
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.textureColorspace, b.textureColorspace);
    EXPECT_EQ(a.layer, b.layer);
    EXPECT_EQ(a.outputColorspace, b.outputColorspace);
    EXPECT_EQ(a.keepAlpha, b.keepAlpha);
  }
}

// The kinds depend on which error, flag or value CLI11 meets first, so the rows mix them on
// purpose. A change in how the parser sets up its options or flags can show here although each
// option still works alone.
TEST(RenderOptions, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    ParseResult::Kind kind;
  };
  // "--samples 0" is a usage error beside --help but gives way to --version. In "-o --help" the
  // flag is taken as the value of -o, so the result is a run whose output is named --help.
  const Case cases[] = {
      {{"--help"}, ParseResult::Help},
      {{"-h"}, ParseResult::Help},
      {{"--bogus", "-h", "stray"}, ParseResult::Help},
      {{"--samples", "2", "--help"}, ParseResult::Help},
      {{"--version"}, ParseResult::Version},
      // CLI11 checks the values, and runs --version, before it looks at the help flag.
      {{"--version", "--help"}, ParseResult::Version},
      {{"--samples", "0", "--version"}, ParseResult::Version},
      {{"--samples", "0", "--help"}, ParseResult::UsageError},
      {{"-o", "--help"}, ParseResult::Run},
      {{"--help=yes"}, ParseResult::UsageError},
  };
  for (const Case &c : cases)
    EXPECT_EQ(renderjob::parseRenderOptions(c.args).kind, c.kind) << joined(c.args);

  // The parser has to return the text of renderHelpText unchanged, so what the next test checks on
  // that function also holds for --help.
  EXPECT_EQ(renderjob::parseRenderOptions({"--help"}).message, renderjob::renderHelpText());
  const std::string version = renderjob::parseRenderOptions({"--version"}).message;
  EXPECT_EQ(version, renderjob::renderVersionText());
  // Only the part before the number is fixed, so a new version does not break the test.
  EXPECT_EQ(version.rfind("radialwarp-render ", 0), 0u) << version;
}

// Two properties are checked: certain fragments occur in the help text, and none of its lines is
// longer than 100 characters.
TEST(RenderOptions, HelpListsEveryOptionWithItsDefault) {
  const std::string help = renderjob::renderHelpText();
  // A fragment is searched as one unbroken string. Wrapping the help text differently can
  // therefore fail the test with no word changed, when a line break falls inside a fragment. The
  // order of the fragments in the help text is not checked.
  const char *mentioned[] = {"Usage: radialwarp-render [OPTIONS]",
                             "-o,--output FILE",
                             "--texture checker|uv|FILE",
                             "default: checker",
                             "--size WxH",
                             "512x512",
                             "--first-order A",
                             "default: 0.5",
                             "--second-order B",
                             "default: -0.45",
                             "--fill R,G,B",
                             "--fill-texture checker|uv|FILE",
                             "--inverse",
                             "--canvas frame|width|diagonal",
                             "(default: frame, u and v each across the plate",
                             "--overscan F",
                             "(default: 0)",
                             ".png, .exr, .tif/.tiff, .jpg/.jpeg",
                             "--depth 8|10|12|16|half|float",
                             "default: 8 for PNG and JPEG",
                             "half for OpenEXR, 16 for TIFF",
                             "--texture-colorspace NAME",
                             "--output-colorspace NAME",
                             "--display NAME",
                             "--view NAME",
                             "--ocio-config FILE",
                             "--colour-exact",
                             "--exposure STOPS",
                             "--gamma G",
                             "default: auto",
                             "--work on|off",
                             "default: on",
                             "--filter nearest|bilinear",
                             "default: bilinear",
                             "--samples N",
                             "default: 1",
                             "--threads N",
                             "default: 0",
                             "--scene FILE|-",
                             "--print-scene",
                             "--module PATH",
                             "--frames LIST",
                             "FIRST-LASTxSTEP",
                             "--keep-going",
                             "--stats",
                             "--quiet",
                             "--version",
                             "-h,--help",
                             "Exit status: 0 done"};
  for (const char *text : mentioned)
    EXPECT_NE(help.find(text), std::string::npos) << "help text lacks \"" << text << "\"";
  std::size_t start = 0;
  // Walks the text line by line. For "ab\ncd" the first pass has start 0 and end 2, a length of 2;
  // the next begins at 3, finds no newline and measures up to the size, 5, again a length of 2;
  // then start is 5 and the loop ends.
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    // The newline does not count towards the limit, and a last line without one is measured to the
    // end of the text. In that case the count given to substr in the message is far too large,
    // which substr cuts to what is there.
    EXPECT_LE((end == std::string::npos ? help.size() : end) - start, 100u)
        << "help line too long: " << help.substr(start, end - start);
    // The + 1 steps over the newline; without it the next search would find the same one again and
    // the loop would not end. If the text ends in a newline, this gives exactly its size and stops
    // the loop.
    start = end == std::string::npos ? help.size() : end + 1;
  }
}

namespace {

// The numbers have digits after the point, so a reader that stopped at '.' would return 0 and be
// noticed, and they are exact in binary, so they can be compared with ==. The fill uses ',' as its
// separator, where a decimal comma would do the most harm.
const std::vector<std::string> kLocaleArgs = {"-o",   "x.png",  "--first-order",
                                              "0.25", "--fill", "0.5,0.125,1"};

// Run while a locale with a decimal comma is active. A failed ASSERT leaves only this function,
// not the test that called it, so the caller still reaches the line that restores the locale. Keep
// the assertions in here for that reason.
void expectLocaleIndependent(const std::string &context) {
  const ParseResult r = renderjob::parseRenderOptions(kLocaleArgs);
  ASSERT_EQ(r.kind, ParseResult::Run) << context << ": " << r.message;
  EXPECT_EQ(r.options.firstOrder, 0.25) << context;
  // Guards the dereference below: reading an unset optional would be undefined behaviour, not a
  // reported failure.
  ASSERT_TRUE(r.options.fill.has_value()) << context;
  EXPECT_EQ((*r.options.fill)[1], 0.125) << context;
  // The opposite direction: a reader that followed the locale would take "0,25" as a quarter, so
  // it has to be refused.
  EXPECT_EQ(renderjob::parseRenderOptions({"-o", "x.png", "--first-order", "0,25"}).kind,
            ParseResult::UsageError)
      << context;
}

} // namespace

TEST(RenderOptions, NumbersIgnoreTheGlobalCxxLocale) {
  // std::locale::global returns the locale it replaces, which is kept for the end of the test. The
  // new locale owns the facet made with new and deletes it with the last locale that uses it. A
  // locale with an added facet has no name, so the C library's locale is not reliably changed
  // along with it; that one needs the next test.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  expectLocaleIndependent("C++ global locale with ',' as decimal point");
  // The global locale belongs to the process, so later tests would run with the decimal comma
  // without this line.
  std::locale::global(previous);
}

TEST(RenderOptions, NumbersIgnoreTheCLocale) {
  // A null name only asks for the current setting. The result is copied into a string because a
  // later setlocale call may overwrite the storage it points to.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  // The same locale has different names on different systems, and often none is installed, so
  // several are tried and the first that works is used.
  for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"}) {
    // On failure setlocale returns null and leaves the locale as it was, so there is nothing to
    // restore before the next name is tried.
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      expectLocaleIndependent(std::string("C locale ") + name);
      std::setlocale(LC_NUMERIC, old.c_str());
      // One locale with a decimal comma is enough. Leaving here also keeps the test from reaching
      // the skip below.
      return;
    }
  }
  // Reached only when none of the names could be set. The test is then reported as skipped, not as
  // passed, since nothing was checked.
  GTEST_SKIP() << "no C locale with a decimal comma is installed";
}

namespace {

/// A scene of `n` radialWarp nodes, each with its three settings, and a texture's metadata of `n`
/// attributes; the processor time of the metadata an output of them is written with, the least
/// of three runs, and that metadata.
double metadataSeconds(int n, imagefile::ImageMetadata &out) {
  scene::Scene s;
  imagefile::ImageMetadata texture;
  // Each round adds one command that creates a node, three that set its attributes and one texture
  // attribute, so n = 2000 gives 8000 commands and 2000 attributes. This happens before the clock
  // is first read and does not count towards the time.
  for (int i = 0; i < n; ++i) {
    const std::string name = "w" + std::to_string(i);
    scene::SceneCommand create;
    create.kind = scene::SceneCommand::Kind::CreateNode;
    create.type = "radialWarp";
    create.name = name;
    s.commands.push_back(create);
    for (const char *attribute : {"first_order", "second_order", "work"}) {
      scene::SceneCommand set;
      set.kind = scene::SceneCommand::Kind::SetAttr;
      set.plug.node = name;
      set.plug.attribute = attribute;
      // The value is the number of the node, so a record in the output shows which node it was
      // read from: w7001 must report 7001.
      set.values = {scene::SceneWord{std::to_string(i), false}};
      s.commands.push_back(set);
    }
    // These names do not start with "radialWarp:", so they are not taken for records of an earlier
    // render and must turn up in the output, where they are counted.
    texture.attributes.push_back({"note" + std::to_string(i), "string", "x"});
  }
  // Starts far above any real measurement, so the first run replaces it. The least of the runs is
  // kept because disturbances add time and do not remove it.
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    timespec start{}, end{};
    // This clock counts the processor time of the calling thread alone, so waiting while other
    // processes run is left out. Work that outputMetadata handed to another thread would be left
    // out too.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    out = renderjob::outputMetadata(texture, s);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The difference in nanoseconds may be negative and still add up correctly: from 1.9 s to 2.1
    // s the seconds give 1 and the nanoseconds -800000000, together 0.2 s.
    best = std::min(best, static_cast<double>(end.tv_sec - start.tv_sec) +
                              1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec));
  }
  return best;
}

} // namespace

// Compares the times for two sizes and not with a fixed limit, so the speed of the machine largely
// cancels out. The allowed factor of 8 lies between the 4 of linear work and the 16 of quadratic
// work, with a factor of two to spare on either side. Times under 0.0001 s count as that much, so
// a very quick small run does not lead to a limit close to zero.
TEST(OutputMetadata, TakesTimeInProportionToTheScenesNodes) {
  imagefile::ImageMetadata small, large;
  const double n = metadataSeconds(2000, small);
  const double n4 = metadataSeconds(8000, large);
  // 8000 attributes come from the texture and four records from each of the 8000 nodes, 40000 in
  // all. The scene sets three attributes for a node; the fourth record is its inverse, as the
  // names in the next test show.
  ASSERT_EQ(large.attributes.size(), std::size_t{8000 + 4 * 8000});
  const imagefile::ImageMetadata::Attribute *a = large.find("radialWarp:w7001:second_order");
  // Ends the test before the pointer is dereferenced if the record is missing.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, "7001");
  // Four times the nodes: four times the work when it is linear, sixteen when quadratic.
  EXPECT_LT(n4, 8 * std::max(n, 1e-4)) << n << " s for 2000 nodes, " << n4 << " s for 8000";
}

// A plate that is itself the output of a render already carries records of that render. They must
// not mix with the new ones, or the output would describe warps that were not applied to it this
// time.
TEST(OutputMetadata, APlatesRecordsOfAnEarlierRenderGiveWayToThisRenders) {
  imagefile::ImageMetadata plate;
  // The old records come in each form that has to go: an attribute without a node name, one for a
  // node that this scene does not have, and lines within the description. The owner and the other
  // text of the description belong to the plate and have to stay.
  plate.attributes = {
      {"radialWarp:first_order", "string", "0.1"},
      {"radialWarp:old:work", "string", "off"},
      {"ImageDescription", "string",
       "A plate\n\nradialWarp:first_order: 0.1\nradialWarp:work: on\nnot radialWarp: kept"},
      {"owner", "string", "studio"}};
  scene::Scene s;
  // The nodes are only created and none of their attributes is set, so the records expected below
  // must also be written for settings the scene does not mention.
  for (const char *name : {"a", "b"}) {
    scene::SceneCommand create;
    create.kind = scene::SceneCommand::Kind::CreateNode;
    create.type = "radialWarp";
    create.name = name;
    s.commands.push_back(create);
  }
  const imagefile::ImageMetadata out = renderjob::outputMetadata(plate, s);
  std::vector<std::string> names;
  for (const imagefile::ImageMetadata::Attribute &a : out.attributes)
    names.push_back(a.name);
  // The order is part of the check: first what is left of the plate's attributes, in their own
  // order, then the nodes in the order of the scene, each with its four records together.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "ImageDescription", "owner", "radialWarp:a:first_order",
                       "radialWarp:a:second_order", "radialWarp:a:work", "radialWarp:a:inverse",
                       "radialWarp:b:first_order", "radialWarp:b:second_order", "radialWarp:b:work",
                       "radialWarp:b:inverse"}));
  // Lines that begin with "radialWarp:" are gone along with their line breaks, while the blank
  // line stays. The last line has the same word further in, which must not be enough to remove it.
  EXPECT_EQ(out.attributes[0].value, "A plate\n\nnot radialWarp: kept");
  // A description of records alone goes.
  plate.attributes = {{"ImageDescription", "string", "radialWarp:work: on"}};
  // The metadata is a temporary that ends with this statement, so the pointer from find is only
  // compared with null and not kept.
  EXPECT_EQ(renderjob::outputMetadata(plate, s).find("ImageDescription"), nullptr);
}
