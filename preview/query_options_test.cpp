// SPDX-License-Identifier: Apache-2.0
#include "preview/query_options.h"

#include "preview/message_line.h"

#include <gtest/gtest.h>

namespace preview {

using namespace renderjob;

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// Checks how the query of a preview request becomes render options, and how messages are kept to
// one line. startWith parses command-line arguments into a start state, and requestFromQuery lays
// decoded key and value pairs over that state for a given product. parseQuery, which makes such
// pairs from a request target, is tested apart, so the other tests write their pairs by hand. The
// tests share no state and compare refusals with their full text, so a change of wording has to be
// made here too.
RenderOptions startWith(const std::vector<std::string> &args) {
  const ParseResult parsed = parseRenderOptions(args);
  // EXPECT is used because the ASSERT macros need a function returning void. When the arguments
  // are refused, the parser's message is reported and the test goes on with whatever options came
  // back.
  EXPECT_EQ(parsed.kind, ParseResult::Run) << parsed.message;
  return parsed.options;
}

// One PreviewRequest is passed to several calls in turn, each with its own start state. The checks
// after a call therefore also show that its result comes from that call's start and query and not
// from the request before.
TEST(QueryOptions, KeysGoThroughTheCommandsParserOverTheStartState) {
  const RenderOptions start =
      startWith({"--serve", "--first-order", "0.25", "--texture", "plate.png", "--fill", "0,0,1"});
  PreviewRequest r;
  std::string error;
  // The checks below read `r`, so a refusal has to end the test here. The texture value "file" is
  // a word, not a path: it selects the image named at start, which is why the path comes out as
  // plate.png.
  ASSERT_TRUE(requestFromQuery(start,
                               {{"second-order", "-0.125"},
                                {"size", "64x32"},
                                {"samples", "3"},
                                {"samples", "2"},
                                {"texture", "file"},
                                {"inverse", "on"}},
                               PreviewProduct::Png, r, error))
      << error;
  // Exact comparison is fine for 0.25 and -0.125, as both are sums of powers of two and have exact
  // binary values.
  EXPECT_EQ(r.options.firstOrder, 0.25); // kept from the start
  EXPECT_EQ(r.options.secondOrder, -0.125);
  EXPECT_EQ(r.options.width, 64);
  EXPECT_EQ(r.options.height, 32);
  EXPECT_EQ(r.options.samples, 2); // the last value of a repeated key
  EXPECT_EQ(r.options.texture.kind, TextureSource::Kind::File);
  EXPECT_EQ(r.options.texture.path, "plate.png");
  EXPECT_TRUE(r.options.inverse);
  // This must be an ASSERT, since the next line dereferences the optional. The fill "0,0,1" has
  // its 1 at index 2.
  ASSERT_TRUE(r.options.fill);
  EXPECT_EQ((*r.options.fill)[2], 1.0);

  // An empty value unsets; "off" turns a start flag off; a region is the request's own.
  const RenderOptions inverted = startWith({"--serve", "--inverse", "--size", "100x50"});
  // The start gives a width of 100 and the request before left 64. An empty size must yield 0, so
  // neither of the two may show through.
  ASSERT_TRUE(requestFromQuery(inverted, {{"inverse", "off"}, {"size", ""}, {"region", "1,2,3,4"}},
                               PreviewProduct::Exr, r, error))
      << error;
  EXPECT_FALSE(r.options.inverse);
  EXPECT_EQ(r.options.width, 0);
  EXPECT_EQ(r.region.x, 1);
  EXPECT_EQ(r.region.y, 2);
  EXPECT_EQ(r.region.width, 3);
  EXPECT_EQ(r.region.height, 4);
  // The query named no channel, so this is the value a request gets by default.
  EXPECT_EQ(r.channel, PreviewChannel::Colour);
  // The channel shown is the request's own too; the last one given counts.
  ASSERT_TRUE(requestFromQuery(start, {{"channel", "colour"}, {"channel", "alpha"}},
                               PreviewProduct::Png, r, error))
      << error;
  EXPECT_EQ(r.channel, PreviewChannel::Alpha);
  // A canvas given at start stays with every request (the page has no control of its own).
  const RenderOptions onCanvas = startWith({"--serve", "--canvas", "diagonal"});
  ASSERT_TRUE(requestFromQuery(onCanvas, {{"first-order", "0.1"}}, PreviewProduct::Png, r, error))
      << error;
  EXPECT_EQ(r.options.canvas, radial::CanvasKind::Diagonal);
}

// Each case pairs a start state with a query that must be refused. Messages about settings shared
// with the command carry its "--" prefix, while region and channel, which belong to the request
// alone, are named without it. The outcome can depend on the start or the product: texture "file"
// is refused here because no image was given, though the test above accepts it, and depth 8 is
// refused for OpenEXR only.
TEST(QueryOptions, RefusesWithTheCommandsMessages) {
  const RenderOptions start = startWith({"--serve"});
  const RenderOptions scene = startWith({"--serve", "--scene", "a.rws"});
  const RenderOptions withFillTexture = startWith({"--serve", "--fill-texture", "uv"});
  // Cases point at the three start states above, which have to stay alive as long as the table.
  struct Case {
    const RenderOptions *start;
    Query query;
    PreviewProduct product;
    std::string message;
  } cases[] = {
      {&start,
       {{"first-order", "x"}},
       PreviewProduct::Png,
       "--first-order: expected a number, got \"x\""},
      {&start,
       {{"samples", "17"}},
       PreviewProduct::Png,
       "--samples: expected an integer from 1 to 16, got \"17\""},
      {&start,
       {{"depth", "half"}},
       PreviewProduct::Png,
       "--depth: PNG files cannot hold depth half (they take 8, 16)"},
      {&start,
       {{"depth", "8"}},
       PreviewProduct::Exr,
       "--depth: OpenEXR files cannot hold depth 8 (they take half, float)"},
      {&start,
       {{"texture", "/etc/passwd"}},
       PreviewProduct::Png,
       "--texture: expected \"checker\", \"uv\" or \"file\" (the image file given at start), got "
       "\"/etc/passwd\""},
      {&start,
       {{"texture", "file"}},
       PreviewProduct::Png,
       "--texture: no image file was given at start (expected \"checker\" or \"uv\")"},
      {&start,
       {{"inverse", "yes"}},
       PreviewProduct::Png,
       "--inverse: expected \"on\" or \"off\", got \"yes\""},
      {&start,
       {{"output", "x.png"}},
       PreviewProduct::Png,
       "\"output\": not a setting of the preview (it takes first-order, second-order, work, fill, "
       "fill-texture, filter, samples, size, overscan, inverse, depth, texture, display, view, "
       "exposure, gamma, region, channel)"},
      {&start,
       {{"channel", "red"}},
       PreviewProduct::Png,
       "channel: expected \"colour\" or \"alpha\", got \"red\""},
      {&start,
       {{"channel", "alpha"}},
       PreviewProduct::Exr,
       "channel: alpha is a view of the page, a PNG (/render.png) or its raw pixels (/view.rgba) "
       "only"},
      {&start,
       {{"region", "1,2,0,4"}},
       PreviewProduct::Png,
       "region: expected X,Y,W,H (integers, W and H at least 1), got \"1,2,0,4\""},
      {&start,
       {{"region", "1,2,3"}},
       PreviewProduct::Png,
       "region: expected X,Y,W,H (integers, W and H at least 1), got \"1,2,3\""},
      {&withFillTexture,
       {{"fill", "1,0,0"}},
       PreviewProduct::Png,
       "--fill excludes --fill-texture"},
      {&scene, {{"first-order", "0"}}, PreviewProduct::Png, "--first-order excludes --scene"},
  };
  for (const Case &c : cases) {
    // A fresh request and error for each case keep a message left by one case from satisfying the
    // next. The expected message is printed on failure because it tells the cases apart.
    PreviewRequest r;
    std::string error;
    EXPECT_FALSE(requestFromQuery(*c.start, c.query, c.product, r, error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

// Covers both ways the start state is read: as text by key through startQueryValues, and as the
// options that an empty query produces.
TEST(QueryOptions, StartValuesReadBackAsTheStart) {
  const RenderOptions start =
      startWith({"--serve", "--first-order", "0.1", "--second-order", "-0.3", "--work", "off",
                 "--filter", "nearest", "--samples", "4", "--overscan", "0.25", "--size", "8x9"});
  // Numbers must come back in short form, "0.1" and not the long decimal expansion of the nearest
  // double. Width 8 and height 9 are joined into the single value "8x9".
  const auto values = startQueryValues(start);
  EXPECT_EQ(values.at("first-order"), "0.1");
  EXPECT_EQ(values.at("second-order"), "-0.3");
  EXPECT_EQ(values.at("work"), "off");
  EXPECT_EQ(values.at("size"), "8x9");
  // An option not given at start has no key at all, which differs from a key with an empty value.
  EXPECT_EQ(values.count("fill"), 0U);
  PreviewRequest r;
  std::string error;
  // With no pairs to apply, the request must equal the start. The two orders are compared with
  // `start` itself, so the rounding of 0.1 and -0.3 plays no part.
  ASSERT_TRUE(requestFromQuery(start, {}, PreviewProduct::Png, r, error)) << error;
  EXPECT_EQ(r.options.firstOrder, start.firstOrder);
  EXPECT_EQ(r.options.secondOrder, start.secondOrder);
  EXPECT_EQ(r.options.work, false);
  EXPECT_EQ(r.options.filter, textures::TextureFilter::Nearest);
  EXPECT_EQ(r.options.samples, 4);
  EXPECT_EQ(r.options.overscan, 0.25);
  EXPECT_EQ(r.options.width, 8);
}

// Covers splitting and decoding only; whether a key or value makes sense is not judged here, so
// "junk=0.3" passes as a value.
TEST(QueryOptions, AValueIsAllThatFollowsItsKeysEqualsSignDecodedOnce) {
  struct Case {
    std::string target;
    Query query;
  };
  // Pairs are split at '&' and then at the first '=', and a ';' is ordinary text. Empty pieces, as
  // in "&&", are dropped, while repeated keys stay in order. Decoding happens once, after the
  // split: "%2541" becomes "%41" and not "A", and '+' becomes a space.
  const std::vector<Case> cases = {
      {"/render.png", {}},
      {"/render.png?", {}},
      {"/r?first-order=0.25&size=8x8&&", {{"first-order", "0.25"}, {"size", "8x8"}}},
      {"/r?first-order=junk=0.3", {{"first-order", "junk=0.3"}}},
      {"/r?first-order=0.2;second-order=0.1", {{"first-order", "0.2;second-order=0.1"}}},
      {"/r?fill=0.5%2C0.25%2C1&a+b=%2541", {{"fill", "0.5,0.25,1"}, {"a b", "%41"}}},
      {"/r?size=", {{"size", ""}}},
      {"/r?samples=2&samples=3&samples=2", {{"samples", "2"}, {"samples", "3"}, {"samples", "2"}}},
      {"/r?texture=%C3%A9", {{"texture", "\xC3\xA9"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    Query query;
    std::string error;
    EXPECT_TRUE(parseQuery(c.target, query, error)) << error;
    EXPECT_EQ(query, c.query);
  }
  // Three kinds of target are refused: a key without '=', a '%' not followed by two hex digits,
  // and an escape that decodes to a control byte (%00, %0A, %7F). Only the presence of a message
  // is checked, not its wording.
  for (const std::string target :
       {"/r?samples", "/r?first-order=0.3%00junk", "/r?first-order=%", "/r?first-order=0.1%2",
        "/r?first-order=%zz", "/r?a%0Ab=1", "/r?first-order=%7F"}) {
    SCOPED_TRACE(target);
    Query query;
    std::string error;
    EXPECT_FALSE(parseQuery(target, query, error));
    EXPECT_NE(error, "");
  }
}

// Escaping works byte by byte: each byte outside a well-formed sequence becomes \x and two
// upper-case hex digits. The ill-formed cases are overlong forms, ED A0 80 (U+D800), F4 90 80 80
// (U+110000), and E2 82, the first two bytes of a three-byte sequence.
TEST(MessageLine, KeepsWellFormedUtf8AndEscapesEveryOtherByte) {
  // The NUL case passes its length of 6, because a string built from the bare literal would end at
  // the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, \"quoted\" \\ kept", "plain text, \"quoted\" \\ kept"},
      {"two\nlines\r\t", "two\\x0Alines\\x0D\\x09"},
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xC0\xAE overlong", "\\xC0\\xAE overlong"},
      {"\xE0\x80\xAF overlong", "\\xE0\\x80\\xAF overlong"},
      {"\xED\xA0\x80 surrogate", "\\xED\\xA0\\x80 surrogate"},
      {"\xF4\x90\x80\x80 past U+10FFFF", "\\xF4\\x90\\x80\\x80 past U+10FFFF"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"\x7F\xFF", "\\x7F\\xFF"},
  };
  for (const auto &[text, line] : cases)
    EXPECT_EQ(messageLine(text), line);
}

} // namespace
} // namespace preview
