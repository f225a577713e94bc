// SPDX-License-Identifier: Apache-2.0
#include "scene/scene_builder.h"
#include "scene/scene_parser.h"

#include "AllocationCounter.h"

#include "image/texture_sampling.h"
#include "render/renderer.h"
#include "testsupport/module_fixture.h"
#include "testsupport/scene_network.h"
#include "testsupport/test_images.h"
#include "testsupport/warp_network.h"

#include "radial/canvas.h"
#include "radial/radial_model.h"
#include "radial_remap.h"

#include <host/Attribute.h>
#include <host/NodeType.h>
#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using image::Image;
using image::Rgb;

namespace {

using testsupport::FakeImages;

// Loads a scene from its text, with `images` standing in for the files on disk. The tests read a
// null result as a refused scene and `error` as the reason. A test that gives no folder registers
// its images under the bare name ("tex.png"); one that gives "scenes" must register
// "scenes/a.png", since that is the path the builder asks for.
std::unique_ptr<scene::SceneBuilder> loaded(const std::string &text, FakeImages &images,
                                            std::string &error, const std::string &folder = "") {
  return testsupport::loadedScene(text, images, error, folder);
}

/// Renders a loaded scene at width x height, one sample a pixel, on `threads` workers.
Image rendered(const scene::SceneBuilder &builder, int width, int height, int threads = 3) {
  render::RenderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.threads = threads;
  // Small tiles split even these small images into several pieces of work: 40 x 28 pixels make 5 x
  // 4 tiles, so that more than one worker, each with a network of its own, has a part in the
  // image.
  settings.tileSize = 8;
  // The renderer gets its networks from this callback, which holds `builder` by reference: the
  // builder must outlive the renderer, as it does here, being the caller's.
  render::Renderer renderer([&builder](std::string &error) { return builder.build(error); },
                            settings);
  Image out;
  std::string error;
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
  // void. After a failure the caller still gets `out`, and its own comparison goes on with
  // whatever that holds.
  EXPECT_TRUE(renderer.render(out, error)) << error;
  return out;
}

// The u of a pixel's centre, worked out in double and rounded to float once at the end. Of 40
// columns the first is at 0.5 / 40 = 0.0125 and the last at 0.9875. Some tests compare colours
// with ==, so another order of rounding here could fail them by a last bit.
float pixelU(int i, int width) { return static_cast<float>((i + 0.5) / width); }
// Rows count downwards while v grows upwards, hence the 1.0 minus: of 10 rows, row 0 is at v =
// 0.95 and row 9 at 0.05.
float pixelV(int j, int height) { return static_cast<float>(1.0 - (j + 0.5) / height); }

class SceneBuilderTest : public ::testing::Test {
protected:
  // The scenes below use radialWarp nodes without a loadPlugin of their own, so the module must be
  // loaded before them. A fatal failure in SetUp makes googletest skip the test's body, which
  // gives one clear failure instead of an unknown node type in each scene.
  void SetUp() override { ASSERT_TRUE(testsupport::moduleLoaded()); }
};

// The coordinates run from outer to inner to tex, and the colour comes back the other way. Only
// outer.uvCoord is left unconnected, so it is the one that takes the sample's uv. The fills
// differ, red for inner and blue for outer, so that a pixel tells which warp filled it; outer sets
// just the blue child and relies on the other two being 0 by default.
const char *const kTwoWarps = R"(// two warps in series over one texture
createNode file -n tex
setAttr tex.fileTextureName "tex.png"; setAttr tex.filterType "nearest"
createNode radialWarp -n inner
setAttr inner.first_order 0.3; setAttr inner.second_order 0.35; setAttr inner.fillcolor 1 0 0
connectAttr inner.uvCoord tex.uvCoord
connectAttr tex.outColor inner.color
createNode radialWarp -n outer
setAttr outer.first_order -0.2; setAttr outer.second_order 0.45
setAttr outer.fillcolorB 1
connectAttr outer.uvCoord inner.uvCoord
connectAttr inner.outColor outer.color
shade outer.outColor
)";

} // namespace

// Works out each pixel by hand in the order the network pulls it: the outer remap of the pixel's
// pair, the inner remap of that result, then the nearest texel. Swapping the two remaps would give
// another image, as their coefficients differ.
TEST_F(SceneBuilderTest, TwoWarpsInSeriesShowTheTextureAtBothWarpsComposed) {
  FakeImages images;
  images.images["tex.png"] = testsupport::labelledTexture(9, 7);
  std::string error;
  const auto builder = loaded(kTwoWarps, images, error);
  ASSERT_NE(builder, nullptr) << error;
  ASSERT_NE(builder->firstImage(), nullptr);
  EXPECT_EQ(builder->firstImage()->width(), 9);

  const int w = 40, h = 28;
  const Image image = rendered(*builder, w, h);
  const image::Texture &tex = images.images["tex.png"];
  Image expected;
  expected.resize(w, h);
  int outerFills = 0, innerFills = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const RadialRemap outer = remapRadial(pixelU(i, w), pixelV(j, h), -0.2f, 0.45f);
      // Starts as the outer warp's fill (0, 0, 1), which stays when the outer remap falls outside;
      // the inner warp and the texture then have no say in the pixel.
      Rgb c{0.0f, 0.0f, 1.0f};
      if (outer.outside) {
        ++outerFills;
      } else {
        const RadialRemap inner = remapRadial(outer.u, outer.v, 0.3f, 0.35f);
        if (inner.outside) {
          c = Rgb{1.0f, 0.0f, 0.0f};
          ++innerFills;
        } else {
          c = image::sampleNearest(tex, inner.u, inner.v);
        }
      }
      float *p = expected.at(i, j);
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  // Without these two checks the comparison could pass on an image that never shows one of the
  // fills, for instance after a change of the size or the coefficients.
  ASSERT_GT(outerFills, 0) << "the case must reach the outer warp's fill";
  ASSERT_GT(innerFills, 0) << "the case must reach the inner warp's fill";
  EXPECT_TRUE(testsupport::sameImage(image, expected));
}

// The fill of one warp is itself a warped texture. Both warps start from the same coordinates,
// since main.uvCoord feeds fillWarp.uvCoord as it is, before main's own remap. The node `main`
// sets no coefficients and `a` no filter, so this also relies on the defaults: 0.5 and -0.45, and
// bilinear.
TEST_F(SceneBuilderTest, AWarpFeedsAnotherWarpsFill) {
  FakeImages images;
  images.images["scenes/a.png"] = testsupport::labelledTexture(6, 6);
  std::string error;
  const auto builder = loaded(R"(
createNode file -n a; setAttr a.fileTextureName "a.png"
createNode checker -n b
createNode radialWarp -n main
createNode radialWarp -n fillWarp
setAttr fillWarp.first_order -0.1; setAttr fillWarp.second_order 0; setAttr fillWarp.fillcolor 0 1 0
connectAttr main.uvCoord a.uvCoord; connectAttr a.outColor main.color
connectAttr main.uvCoord fillWarp.uvCoord
connectAttr fillWarp.uvCoord b.uvCoord; connectAttr b.outColor fillWarp.color
connectAttr fillWarp.outColor main.fillcolor
shade main.outColor
)",
                              images, error, "scenes");
  ASSERT_NE(builder, nullptr) << error;
  const int w = 32, h = 32;
  const Image image = rendered(*builder, w, h);
  Image expected;
  expected.resize(w, h);
  // Two counters for the two ways through fillWarp, its checker and its own green fill; both must
  // occur or half of the fill's path goes untested.
  int fillTextured = 0, fillFilled = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const float u = pixelU(i, w), v = pixelV(j, h);
      const RadialRemap m = remapRadial(u, v, 0.5f, -0.45f);
      Rgb c;
      if (!m.outside) {
        c = image::sampleBilinear(images.images["scenes/a.png"], m.u, m.v);
      } else {
        // The main warp hands its fill the sample's own pair.
        const RadialRemap f = remapRadial(u, v, -0.1f, 0.0f);
        c = f.outside ? Rgb{0.0f, 1.0f, 0.0f} : image::checker(f.u, f.v);
        ++(f.outside ? fillFilled : fillTextured);
      }
      float *p = expected.at(i, j);
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  ASSERT_GT(fillTextured, 0);
  ASSERT_GT(fillFilled, 0);
  EXPECT_TRUE(testsupport::sameImage(image, expected));
}

// Runs two scenes that differ in one command. In the first the texture stays disconnected and the
// warp shows a constant colour; in the second it is connected again, and the image must be that of
// a network never taken apart, with nothing left of the constant.
TEST_F(SceneBuilderTest, ATextureDisconnectedAndConnectedAgain) {
  const std::string network = "createNode checker -n tex\ncreateNode radialWarp -n warp\n"
                              "connectAttr warp.uvCoord tex.uvCoord\n"
                              "connectAttr tex.outColor warp.color\n";
  // The order matters: setAttr on a connected attribute is refused, so warp.color can take its
  // constant only once the texture is disconnected.
  const std::string disconnect = "disconnectAttr tex.outColor warp.color\n"
                                 "setAttr warp.color 0.25 0.5 0.75\n";
  FakeImages images;
  std::string error;
  const int w = 24, h = 20;

  const auto plain = loaded(network + disconnect + "shade warp.outColor", images, error);
  ASSERT_NE(plain, nullptr) << error;
  const Image flat = rendered(*plain, w, h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const bool outside = remapRadial(pixelU(i, w), pixelV(j, h), 0.5f, -0.45f).outside;
      const float *p = flat.at(i, j);
      // The fill is the default black, as the scene sets none. The values 0.25, 0.5 and 0.75 are
      // exact in binary, so the == below needs no tolerance.
      const Rgb want = outside ? Rgb{0.0f, 0.0f, 0.0f} : Rgb{0.25f, 0.5f, 0.75f};
      ASSERT_TRUE(p[0] == want.r && p[1] == want.g && p[2] == want.b)
          << "pixel (" << i << ", " << j << ") = " << p[0] << " " << p[1] << " " << p[2];
    }

  const auto again =
      loaded(network + disconnect + "connectAttr tex.outColor warp.color\n" + "shade warp.outColor",
             images, error);
  ASSERT_NE(again, nullptr) << error;
  testsupport::WarpNetwork settings; // the options' default network: checker through a default warp
  EXPECT_TRUE(testsupport::sameImage(rendered(*again, w, h),
                                     testsupport::expectedImage(settings, w, h, 1)));
}

// The first unnamed node becomes checker1. The given name "checker2x" begins like a generated one
// but does not use up the number 2, so the next unnamed node is checker2. Were it numbered
// otherwise, the shade command would name an unknown node and the load would fail.
TEST_F(SceneBuilderTest, ShadesATextureOnItsOwnAndNamesNodesAsTheHostDoes) {
  FakeImages images;
  std::string error;
  const auto builder = loaded("createNode checker\ncreateNode checker -n checker2x\n"
                              "createNode checker\nshade checker2.outColor",
                              images, error);
  ASSERT_NE(builder, nullptr) << error;
  const Image image = rendered(*builder, 16, 8, 1);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 16; ++i) {
      const Rgb c = image::checker(pixelU(i, 16), pixelV(j, 8));
      EXPECT_EQ(image.at(i, j)[0], c.r);
      EXPECT_EQ(image.at(i, j)[2], c.b);
    }
}

// Each case is a scene that must fail to load, with a one-line error that begins with the place
// and contains the given words. The words are parts of the message, so the rest of it can change
// without touching the table.
TEST_F(SceneBuilderTest, RefusesBadScenesNamingFileAndLine) {
  const std::string warp = "createNode checker -n tex\ncreateNode radialWarp -n warp\n"
                           "connectAttr tex.outColor warp.color\n";
  // `start` must be the very beginning of the error and `also` may stand anywhere in it. `text` is
  // a std::string because many cases are put together from `warp`.
  struct Case {
    std::string text;
    const char *start;
    const char *also;
  };
  const Case cases[] = {
      // Misspelt names of types, nodes, attributes and closed sets of words name the nearest.
      {"createNode chekcer",
       "test.rws:1: ", "unknown node type \"chekcer\" (did you mean \"checker\"?)"},
      {"createNode teapot", "test.rws:1: ", "unknown node type \"teapot\" (known: "},
      {warp + "setAttr wrap.first_order 1",
       "test.rws:4: ", "unknown node \"wrap\" (did you mean \"warp\"?)"},
      {warp + "setAttr warp.fillcolr 1 0 0", "test.rws:4: ",
       "node \"warp\" (radialWarp) has no attribute \"fillcolr\" (did you mean \"fillcolor\"?)"},
      {warp + "setAttr warp.firstOrder 1",
       "test.rws:4: ", "has no attribute \"firstOrder\" (did you mean \"first_order\"?)"},
      {"createNode file -n f\nsetAttr f.filterTyp \"nearest\"",
       "test.rws:2: ", "has no attribute \"filterTyp\" (did you mean \"filterType\"?)"},
      {"createNode file -n f\nsetAttr f.colorSpace \"\"",
       "test.rws:2: ", "or a colour space of the OpenColorIO config, got \"\""},
      {warp + "setAttr warp.first_order \"1\"",
       "test.rws:4: ", "expected a number, got the string"},
      {warp + "setAttr warp.first_order 1x", "test.rws:4: ", "expected a number, got \"1x\""},
      {warp + "setAttr warp.first_order inf", "test.rws:4: ", "expected a finite number"},
      {warp + "setAttr warp.second_order 3.5e38", "test.rws:4: ",
       "warp.second_order: expected a finite number, got \"3.5e38\" (beyond the float range)"},
      {warp + "setAttr warp.fillcolorG -1e39", "test.rws:4: ", "beyond the float range"},
      {warp + "setAttr warp.fillcolor 1 0", "test.rws:4: ", "expected three numbers, got 2 values"},
      {warp + "setAttr warp.uvCoord 1 0 0", "test.rws:4: ", "expected two numbers, got 3 values"},
      {warp + "setAttr warp.work maybe", "test.rws:4: ", "expected on|off|true|false|yes|no|1|0"},
      {warp + "setAttr warp.outColor 1 1 1", "test.rws:4: ", "warp.outColor is not writable"},
      {warp + "setAttr warp.outColorR 1", "test.rws:4: ", "warp.outColorR is not writable"},
      {warp + "setAttr warp.color 1 1 1", "test.rws:4: ", "warp.color is connected"},
      {"createNode file -n f\nsetAttr f.fileTextureName missing.png",
       "test.rws:2: ", "expected one double-quoted string"},
      {"createNode file -n f\nsetAttr f.filterType \"cubic\"",
       "test.rws:2: ", "expected \"nearest\" or \"bilinear\", got \"cubic\""},
      {"createNode file -n f\nsetAttr f.filterType \"linear\"",
       "test.rws:2: ", "got \"linear\" (did you mean \"bilinear\"?)"},
      {"createNode file -n f\nsetAttr f.fileTextureName \"missing.png\"",
       "test.rws:2: ", "missing.png: cannot open"},
      {"createNode checker -n a\ncreateNode checker -n a",
       "test.rws:2: ", "a node named \"a\" already exists"},
      {warp + "connectAttr tex.outColor warp.color",
       "test.rws:4: ", "the destination is already connected"},
      {warp + "connectAttr tex.uvCoord warp.fillcolor", "test.rws:4: ", "different shapes"},
      {warp + "connectAttr tex.outColorR warp.fillcolorR", "test.rws:4: ", "whole attributes"},
      {warp + "connectAttr warp.fillcolor warp.fillcolor", "test.rws:4: ", "to itself"},
      {warp + "connectAttr warp.outColor tex.outColor", "test.rws:4: ", "not writable"},
      // A connection that closes a cycle: the image would depend on the order of the samples.
      {"createNode radialWarp -n a; createNode checker -n t\nconnectAttr a.uvCoord t.uvCoord\n"
       "connectAttr t.outColor a.fillcolor\nconnectAttr a.outColor a.color\nshade a.outColor",
       "test.rws:4: ", "would close a cycle (a.color -> a.outColor -> a.color)"},
      {"createNode radialWarp -n a\ncreateNode radialWarp -n b\nconnectAttr a.outColor b.color\n"
       "connectAttr b.outColor a.color\nshade a.outColor",
       "test.rws:4: ",
       "would close a cycle (a.color -> a.outColor -> b.color -> b.outColor -> "
       "a.color)"},
      {warp + "connectAttr warp.outColor nothing.color",
       "test.rws:4: ", "unknown node \"nothing\""},
      {"createNode file -n f\ncreateNode radialWarp -n w\n"
       "connectAttr w.uvCoord f.fileTextureName",
       "test.rws:3: ", "f.fileTextureName is a string attribute"},
      {warp + "disconnectAttr tex.outColor warp.fillcolor", "test.rws:4: ", "not connected"},
      {warp + "disconnectAttr tex.outColorR warp.colorR", "test.rws:4: ", "whole attributes"},
      {warp + "shade warp.outColor\n\nshade tex.outColor",
       "test.rws:6: ", "a second shade command (the first is at test.rws:4)"},
      {warp + "shade warp.first_order", "test.rws:4: ", "not a colour"},
      {warp, "test.rws: ", "no shade command"},
      {warp + "createNode place2dTexture -n p\ncreateNode place2dTexture -n q\n"
              "connectAttr p.outUV warp.uvCoord\nconnectAttr p.outUV tex.uvCoord\n"
              "connectAttr q.repeatUV p.uvCoord\nconnectAttr p.outUV q.uvCoord\n"
              "shade warp.outColor",
       "test.rws:10: ",
       "render source warp.uvCoord is connected as a destination and no node it "
       "depends on has an unconnected one: nothing takes the sample's uv"},
      {warp + "createNode place2dTexture -n p\nsetAttr p.outUV 1 2",
       "test.rws:5: ", "not writable"},
      {"loadPlugin \"no-such-module.so\"", "test.rws:1: ", "loadPlugin: "},
      {"createNode checker\nloadPlugin \"" RADIALWARP_FIXTURE_FAILING_INIT "\"",
       "test.rws:2: ", "loadPlugin: "},
  };
  for (const Case &c : cases) {
    // Fresh and empty for each case, so no image can be found: this is what makes the
    // "missing.png" case fail, and no case sees what an earlier one did.
    FakeImages images;
    std::string error;
    EXPECT_EQ(loaded(c.text, images, error), nullptr) << c.text;
    // rfind with position 0 can match only at the start of the string, so this is a "begins with"
    // test that does not search the rest.
    EXPECT_EQ(error.rfind(c.start, 0), 0u) << c.text << "\n -> " << error;
    EXPECT_NE(error.find(c.also), std::string::npos) << c.text << "\n -> " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // Nothing a failing load did stays behind but the modules already loaded before it.
  EXPECT_EQ(host::findPlugin(RADIALWARP_FIXTURE_FAILING_INIT), nullptr);
}

TEST_F(SceneBuilderTest, LoadPluginTakesRelativePathsFromTheScenesFolder) {
  const std::string module = RADIALWARP_MODULE_PATH;
  // Splits the module's path at its last slash into a folder and a bare file name, so the scene
  // can name the file alone and have the folder supplied. The path must contain a slash for this
  // to work.
  const std::string folder = module.substr(0, module.rfind('/'));
  const std::string file = module.substr(module.rfind('/') + 1);
  FakeImages images;
  std::string error;
  // The module the tests loaded already: loading it again from its folder changes nothing.
  const auto builder =
      loaded("loadPlugin \"" + file + "\"\ncreateNode radialWarp -n w\nshade w.outColor", images,
             error, folder);
  EXPECT_NE(builder, nullptr) << error;
  // A relative path is looked for in the scene's folder, not the current one.
  EXPECT_EQ(loaded("loadPlugin \"elsewhere.so\"", images, error, "/nonexistent/scenes"), nullptr);
  // The full path in the error shows that the scene's folder was put in front of the name before
  // the loader was asked.
  EXPECT_NE(error.find("/nonexistent/scenes/elsewhere.so"), std::string::npos) << error;
}

// Images are read after the commands have run, so node `two`, which names its file before its
// colour space, is still read as sRGB. Nodes `one` and `three` end with the same file and colour
// space and share one read.
TEST_F(SceneBuilderTest, FileNodesReadEachImageOnceInTheColourSpaceItEndsWith) {
  FakeImages images;
  images.images["s/a.png"] = testsupport::labelledTexture(5, 3);
  images.images["s/b.png"] = testsupport::labelledTexture(2, 7);
  std::string error;
  // Three nodes over two files; the colour space may come before or after the file name.
  const auto builder = loaded(R"(
createNode file -n one; setAttr one.colorSpace "linear"; setAttr one.fileTextureName "a.png"
createNode file -n two; setAttr two.fileTextureName "b.png"; setAttr two.colorSpace "srgb"
createNode file -n three; setAttr three.fileTextureName "a.png"; setAttr three.colorSpace "linear"
shade two.outColor
)",
                              images, error, "s");
  ASSERT_NE(builder, nullptr) << error;
  using CS = image::TextureColorspace;
  // The reads in order: node `one` first, then `two`; `three` adds none. Both the order and the
  // absence of a third entry are checked.
  const std::vector<std::pair<std::string, CS>> expected = {{"s/a.png", CS::Linear},
                                                            {"s/b.png", CS::Srgb}};
  EXPECT_EQ(images.reads, expected);
  ASSERT_EQ(builder->imagesRead().size(), 2u);
  // The first file node's image sizes the render, whichever image was read first.
  ASSERT_NE(builder->firstImage(), nullptr);
  // The width tells the images apart: 5 is a.png, of the first node made, although the scene
  // shades `two`, whose b.png is 2 wide.
  EXPECT_EQ(builder->firstImage()->width(), 5);
  // Building networks for the render reads nothing more.
  std::string why;
  EXPECT_NE(builder->build(why), nullptr) << why;
  EXPECT_NE(builder->build(why), nullptr) << why;
  // Still two after load() and two builds: networks are made from the images already held, which
  // lets render workers build them without touching the files.
  EXPECT_EQ(images.reads.size(), 2u);
}

// Compares the two node types attribute by attribute, so that one can replace the other in a scene
// with no change to its setAttr and connectAttr commands. An attribute added, renamed or given
// another default in one of them must be changed in the other too.
TEST_F(SceneBuilderTest, TheInverseNodeHasTheWarpsAttributesDefaultsAndDependencies) {
  const host::NodeType *warp = host::findNodeType("radialWarp");
  const host::NodeType *inverse = host::findNodeType("radialWarpInverse");
  ASSERT_NE(warp, nullptr);
  ASSERT_NE(inverse, nullptr);
  ASSERT_EQ(inverse->attributes.size(), 7u);
  // Fatal, because the loop below indexes both lists with the same k. It also pairs attributes by
  // position, so their order has to agree as well.
  ASSERT_EQ(inverse->attributes.size(), warp->attributes.size());
  for (std::size_t k = 0; k < warp->attributes.size(); ++k) {
    const host::Attribute &w = *warp->attributes[k];
    const host::Attribute &i = *inverse->attributes[k];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(i.name, w.name);
    EXPECT_EQ(i.shortName, w.shortName);
    EXPECT_EQ(i.kind, w.kind);
    EXPECT_EQ(i.numericType, w.numericType);
    EXPECT_EQ(i.usedAsColor, w.usedAsColor);
    EXPECT_EQ(i.defaultValue.boolean, w.defaultValue.boolean);
    EXPECT_EQ(i.defaultValue.scalar, w.defaultValue.scalar);
    EXPECT_EQ(i.defaultValue.vector, w.defaultValue.vector);
    EXPECT_EQ(i.readable, w.readable);
    EXPECT_EQ(i.writable, w.writable);
    EXPECT_EQ(i.storable, w.storable);
    EXPECT_EQ(i.hidden, w.hidden);
    EXPECT_EQ(i.renderSource, w.renderSource);
    // Only the number of children is compared here, not their names.
    EXPECT_EQ(i.children.size(), w.children.size());
  }
  EXPECT_EQ(inverse->affects, warp->affects);
  EXPECT_EQ(inverse->computed, warp->computed); // uvCoord affects itself in both
}

TEST_F(SceneBuilderTest, AWarpAndItsInverseInSeriesAreTheIdentityWhereCovered) {
  // The uv texture through both nodes of the same coefficients, in either order: where both show
  // the texture (blue 1) each pixel holds its own pair, to the rounding of the two floats. With the
  // warp outside, only where the pixel is on the warp's growing branch: beyond it a warp that
  // folds carries the pixel onto a radius whose preimage on that branch is another.
  const int w = 61, h = 47;
  // Each pair is {inner, outer}. The pixel's coordinates go through the outer node first, so the
  // first row applies the inverse and then the warp, the second the warp and then the inverse.
  const char *const orders[][2] = {{"radialWarp", "radialWarpInverse"},
                                   {"radialWarpInverse", "radialWarp"}};
  // These go into the scene through std::to_string, which writes six decimals: -0.45f becomes
  // "-0.450000" and reads back as the same float. A coefficient needing more digits would make the
  // scene differ from the values used in the check below.
  const float coefficients[][2] = {{0.5f, -0.45f}, {-0.3f, 0.2f}, {2.0f, -2.0f}};
  for (const auto &order : orders)
    for (const auto &c : coefficients) {
      SCOPED_TRACE(std::string(order[0]) + " into " + order[1] + ", a " + std::to_string(c[0]) +
                   ", b " + std::to_string(c[1]));
      const std::string text =
          "createNode uv -n tex\n"
          "createNode " +
          std::string(order[0]) + " -n inner\n" + "createNode " + order[1] + " -n outer\n" +
          "setAttr inner.first_order " + std::to_string(c[0]) + "; setAttr inner.second_order " +
          std::to_string(c[1]) + "\n" + "setAttr outer.first_order " + std::to_string(c[0]) +
          "; setAttr outer.second_order " + std::to_string(c[1]) + "\n" +
          "connectAttr inner.uvCoord tex.uvCoord; connectAttr tex.outColor inner.color\n"
          "connectAttr outer.uvCoord inner.uvCoord; connectAttr inner.outColor outer.color\n"
          "shade outer.outColor\n";
      FakeImages images;
      std::string error;
      const auto builder = loaded(text, images, error);
      ASSERT_NE(builder, nullptr) << error;
      const Image image = rendered(*builder, w, h);
      int covered = 0;
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
          const float *p = image.at(i, j);
          if (p[2] == 0.0f)
            continue; // a fill (black) of one of the nodes
          // The uv texture's blue is 1 and both fills are black, so blue must be exactly 0 or 1;
          // anything between would mean that a colour had been mixed on its way through the two
          // nodes.
          ASSERT_EQ(p[2], 1.0f);
          const float u = pixelU(i, w), v = pixelV(j, h);
          // The radius is taken from the centre (0.5, 0.5). The odd image size puts a pixel right
          // there: column 30 of 61 is at 30.5 / 61 = 0.5, so radius 0 is covered too.
          if (std::string(order[1]) == "radialWarp" &&
              radial::normalisedRadius(u - 0.5, v - 0.5) > radial::growingBranchEnd(c[0], c[1]))
            continue;
          ++covered;
          EXPECT_NEAR(p[0], u, 4e-7) << "pixel (" << i << ", " << j << ")";
          EXPECT_NEAR(p[1], v, 4e-7) << "pixel (" << i << ", " << j << ")";
        }
      // At least 717 of the 2867 pixels must have been compared; otherwise the skips above could
      // leave the test passing on next to nothing.
      EXPECT_GT(covered, w * h / 4);
    }
}

TEST_F(SceneBuilderTest, NamesUnnamedNodesWithWorkLinearInTheirNumber) {
  // Generated names go on from the last one of their type, skipping names given with -n. The
  // work is counted in allocations: each name tried for a radialWarpInverse node is one (too long
  // to fit in the string itself), so a search for a free name from 1 each time makes four times
  // the nodes cost sixteen times as much; going on from the last name, about four times.
  const std::string kType = "radialWarpInverse";
  const auto sceneOf = [&kType](int nodes) {
    // The number of the last generated radialWarpInverse. Half the nodes are of that type, and
    // their numbering skips 2 and 4, so 4000 nodes give 2000 names ending at 2002. This holds only
    // from six nodes on, when the numbering has passed both given names.
    const std::string last = std::to_string(nodes / 2 + 2);
    std::string text =
        "createNode " + kType + " -n " + kType + "2\ncreateNode uv -n " + kType + "4\n";
    for (int i = 0; i < nodes; ++i)
      text += i % 2 == 0 ? "createNode " + kType + "\n" : std::string("createNode uv\n");
    // Connects the last generated node of each type to the warp. If the numbering ended anywhere
    // else, these names would be unknown and the load would fail, so the names are checked along
    // with the cost.
    return text + "createNode radialWarp -n warp\nconnectAttr warp.uvCoord " + kType + last +
           ".uvCoord\nconnectAttr " + kType + last + ".outColor warp.color\nconnectAttr uv" +
           std::to_string(nodes / 2) + ".outColor warp.fillcolor\nshade warp.outColor\n";
  };
  FakeImages images;
  std::string error;
  constexpr int kNodes = 4000;
  long allocations[2] = {0, 0};
  for (const int scale : {1, 4}) {
    const std::string text = sceneOf(scale * kNodes);
    // Taken after the scene's text is made, so that only the load and the build are counted; both
    // run the commands and so both name the nodes.
    const long before = allocationCount();
    const auto builder = loaded(text, images, error);
    ASSERT_NE(builder, nullptr) << error;
    std::string why;
    ASSERT_NE(builder->build(why), nullptr) << why;
    // scale / 4 is 0 for 1 and 1 for 4, the index of the small and the large scene.
    allocations[scale / 4] = allocationCount() - before;
  }
  // The limit of 6 lies between the factor of about 4 for linear work and the 16 of a search from
  // 1 each time, with room for costs that do not grow evenly.
  EXPECT_LT(allocations[1], 6 * allocations[0])
      << allocations[0] << " allocations for " << kNodes << " nodes, " << allocations[1]
      << " for four times as many";
  // radialWarpInverse1, 3, 5, 6 ... 8002 (2 and 4 were given); uv1 ... uv8000.
  const std::string text = sceneOf(4 * kNodes);
  const auto create = [](const std::string &type, const std::string &name) {
    std::string command = "createNode ";
    command += type;
    command += " -n ";
    command += name;
    return command;
  };
  // Names that must be taken: the last generated one of each type, one generated between the two
  // given names, and radialWarpInverse4, which belongs to a uv node: names are shared by all
  // types.
  for (const std::string &taken : {create(kType, kType + "8002"), create("uv", "uv8000"),
                                   create(kType, kType + "3"), create("uv", kType + "4")}) {
    EXPECT_EQ(loaded(text + taken, images, error), nullptr) << taken;
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  }
  // One past the last number must still be free, so the numbering did not run further than
  // expected. It also shows that commands may follow the shade.
  for (const std::string &free : {create(kType, kType + "8003"), create("uv", "uv8001")})
    EXPECT_NE(loaded(text + free, images, error), nullptr) << free << ": " << error;
}

// The pixel's pair goes through canvas, the warp and plate before it reaches the uv texture, which
// shows the final coordinates as red and green. The scene sets plate by the short names "rev" and
// "of" too, which must reach the v repeat and the whole offset pair.
TEST_F(SceneBuilderTest, PlacementsPlaceTheCoordinatesAroundAWarpAsTheHostsDo) {
  // The host's place2dTexture: outUV = uvCoord * repeatUV + offset, rounded once. One before a
  // warp, whose uvCoord then comes from it (the renderer sets the placement's), one after it.
  FakeImages images;
  std::string error;
  const auto builder = loaded(R"(
createNode uv -n texture
createNode radialWarp -n warp
setAttr warp.first_order 0.1; setAttr warp.second_order -0.2
createNode place2dTexture -n canvas
setAttr canvas.repeatUV 0.75 0.5; setAttr canvas.offset 0.125 0.25
connectAttr canvas.outUV warp.uvCoord
createNode place2dTexture -n plate
setAttr plate.repeatU 1.5; setAttr plate.rev 2; setAttr plate.of -0.1 -0.5
connectAttr warp.uvCoord plate.uvCoord
connectAttr plate.outUV texture.uvCoord
connectAttr texture.outColor warp.color
shade warp.outColor
)",
                              images, error);
  ASSERT_NE(builder, nullptr) << error;
  const int w = 20, h = 10;
  const Image image = rendered(*builder, w, h);
  Image expected;
  expected.resize(w, h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      // The canvas placement comes first: the leftmost of 20 pixels, at 0.025, goes to 0.025 *
      // 0.75 + 0.125 = 0.14375, and only then into the warp.
      const float u = radial::placeCoordinate(pixelU(i, w), 0.75f, 0.125f);
      const float v = radial::placeCoordinate(pixelV(j, h), 0.5f, 0.25f);
      const RadialRemap r = remapRadial(u, v, 0.1f, -0.2f);
      float *p = expected.at(i, j);
      p[0] = radial::placeCoordinate(r.u, 1.5f, -0.1f);
      p[1] = radial::placeCoordinate(r.v, 2.0f, -0.5f);
      p[2] = r.outside ? 0.0f : 1.0f;
      // The fill is black in all three channels, so the placed coordinates just written are
      // cleared where the warp is outside.
      if (r.outside)
        p[0] = p[1] = 0.0f;
    }
  EXPECT_TRUE(testsupport::sameImage(image, expected));
}

// Nothing feeds the uvCoord of photo or fillUv, so each takes the sample's uv by itself. The warp
// then only chooses, at each pixel, between the unwarped photo and the fill.
TEST_F(SceneBuilderTest, UnconnectedRenderSourcesUpstreamTakeTheSamplesCoordinates) {
  // The texture's uvCoord is left unconnected: it is sampled at the sample's own (u, v), not at
  // (0, 0); so is the uv node of the fill. The checker beside the network feeds nothing shaded.
  FakeImages images;
  images.images["photo.png"] = testsupport::labelledTexture(8, 6);
  std::string error;
  const auto builder = loaded(R"(
createNode file -n photo; setAttr photo.fileTextureName "photo.png"; setAttr photo.filterType "nearest"
createNode checker -n aside
createNode uv -n fillUv
createNode radialWarp -n barrel
setAttr barrel.first_order 0.3; setAttr barrel.second_order 0.1
connectAttr photo.outColor barrel.color
connectAttr fillUv.outColor barrel.fillcolor
shade barrel.outColor
)",
                              images, error);
  ASSERT_NE(builder, nullptr) << error;
  const int w = 24, h = 18;
  const Image image = rendered(*builder, w, h);
  Image expected;
  expected.resize(w, h);
  int fills = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const float u = pixelU(i, w), v = pixelV(j, h);
      // Only `outside` is used: the remapped pair reaches no texture, because barrel.uvCoord is
      // not connected to photo.
      const bool outside = remapRadial(u, v, 0.3f, 0.1f).outside;
      fills += outside ? 1 : 0;
      // fillUv shows its own coordinates with blue 1, so where the fill appears the pixel holds
      // (u, v, 1). Had fillUv been left at (0, 0), these pixels would be plain blue.
      const Rgb c =
          outside ? Rgb{u, v, 1.0f} : image::sampleNearest(images.images["photo.png"], u, v);
      float *p = expected.at(i, j);
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  ASSERT_GT(fills, 0);
  EXPECT_TRUE(testsupport::sameImage(image, expected));
}
