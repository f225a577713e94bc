// SPDX-License-Identifier: Apache-2.0
#include "scene/scene_parser.h"
#include "scene/scene_printer.h"
#include "testsupport/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>

using scene::Scene;
using scene::SceneCommand;

namespace {

// Checks which scene texts the parser accepts and refuses, the exact place its messages name, and
// that printed scenes read back unchanged. Texts that must parse mostly go through this helper,
// which uses "t.rws" as the source, so a command's position reads "t.rws:LINE". Texts that must
// fail are listed in tables and passed to parseScene directly, together with the expected start of
// the message. A failed parse here is reported without stopping the test and returns an empty
// scene, so callers should assert the number of commands before indexing them.
Scene parsed(const std::string &text) {
  Scene s;
  std::string error;
  EXPECT_TRUE(scene::parseScene(text, "t.rws", "dir", s, error)) << error;
  return s;
}

} // namespace

TEST(SceneParser, ReadsCommandsEndedBySemicolonsOrLineEnds) {
  // One text mixes the ways a command can end: a newline, a ';', a trailing comment, CRLF and the
  // end of the text. It also holds a blank line, a leading tab and a doubled ';;'.
  const Scene s = parsed("// a comment line\n"
                         "createNode checker -n tex; createNode radialWarp // trailing comment\n"
                         "\n"
                         "setAttr -type \"string\" f.fileTextureName \"a \\\"b\\\" \\\\c;//d\"\n"
                         "setAttr warp.fillcolor 1 -0.5 2e-1;connectAttr a.outColor b.color\n"
                         "\tdisconnectAttr a.outColor b.color ;; shade  b.outColor\r\n"
                         "loadPlugin \"../mods/x.so\"\n"
                         "createNode -name w2 radialWarp");
  ASSERT_EQ(s.commands.size(), 9u);
  EXPECT_EQ(s.source, "t.rws");
  EXPECT_EQ(s.folder, "dir");
  const SceneCommand &tex = s.commands[0];
  EXPECT_EQ(tex.kind, SceneCommand::Kind::CreateNode);
  EXPECT_EQ(tex.type, "checker");
  EXPECT_EQ(tex.name, "tex");
  EXPECT_EQ(tex.where, "t.rws:2");
  // Without -n the name stays empty, and the second command on a line reports the same line as the
  // first.
  EXPECT_EQ(s.commands[1].name, "");
  EXPECT_EQ(s.commands[1].where, "t.rws:2");
  const SceneCommand &file = s.commands[2];
  EXPECT_EQ(file.kind, SceneCommand::Kind::SetAttr);
  EXPECT_EQ(file.plug.node, "f");
  EXPECT_EQ(file.plug.attribute, "fileTextureName");
  // The ';' and "//" inside the quotes neither end the command nor start a comment, so the string
  // is one value.
  ASSERT_EQ(file.values.size(), 1u);
  EXPECT_TRUE(file.values[0].quoted);
  EXPECT_EQ(file.values[0].text, "a \"b\" \\c;//d");
  EXPECT_EQ(file.where, "t.rws:4");
  const SceneCommand &fill = s.commands[3];
  ASSERT_EQ(fill.values.size(), 3u);
  // A leading '-' after the plug is a value, not a flag.
  EXPECT_EQ(fill.values[1].text, "-0.5");
  EXPECT_FALSE(fill.values[1].quoted);
  EXPECT_EQ(s.commands[4].kind, SceneCommand::Kind::ConnectAttr);
  EXPECT_EQ(s.commands[4].destination.text(), "b.color");
  EXPECT_EQ(s.commands[5].kind, SceneCommand::Kind::DisconnectAttr);
  EXPECT_EQ(s.commands[6].kind, SceneCommand::Kind::Shade);
  EXPECT_EQ(s.commands[6].where, "t.rws:6");
  EXPECT_EQ(s.commands[7].path, "../mods/x.so");
  EXPECT_EQ(s.commands[8].name, "w2");
  // The last line has no newline; the end of the text completes the command.
  EXPECT_EQ(s.commands[8].where, "t.rws:8");
}

TEST(SceneParser, PrintedScenesReadBackToTheSameCommands) {
  // The strings need escaping on the way out: a backslash in the path, and a tab, a quote and a
  // newline in the value.
  const Scene s = parsed("loadPlugin \"a b\\\\c.so\"\ncreateNode file -n f\n"
                         "setAttr f.fileTextureName \"x\\ty\\\"z\\n\"\nsetAttr w.work off\n"
                         "connectAttr w.uvCoord f.uvCoord\ndisconnectAttr w.uvCoord f.uvCoord\n"
                         "createNode checker\nshade w.outColor\n");
  // The newline in the header must start a second comment line; otherwise "second line" would be
  // read back as a command.
  const std::string text = scene::printScene(s, "made by a test\nsecond line");
  // rfind with position 0 can match only at the start, so this is a "starts with" test. The same
  // idiom checks error messages below.
  EXPECT_EQ(text.rfind("// made by a test\n// second line\n", 0), 0u) << text;
  const Scene again = parsed(text);
  ASSERT_EQ(again.commands.size(), s.commands.size()) << text;
  // Compares printed forms, so a difference shows up only in what printScene writes. `where` is
  // not compared, as the header lines move the commands down.
  EXPECT_EQ(scene::printScene(again), scene::printScene(s));
  // Checks the value against the original characters as well, since two printed texts could agree
  // on the same mistake.
  EXPECT_EQ(again.commands[2].values[0].text, "x\ty\"z\n");
}

TEST(SceneParser, RefusesMalformedCommandsNamingFileAndLine) {
  struct Case {
    const char *text;
    const char *start; // the message starts with this
    const char *also;  // and contains this
  };
  // Each row breaks one rule and names a fragment that only the intended check should produce. For
  // "w.a.b" the split at the first dot leaves the attribute "a.b", which is not a name. The -f row
  // has three arguments but must report the flag, which pins the order of those two checks in the
  // parser.
  const Case cases[] = {
      {"createNode checker\ncreatNode checker", "t.rws:2: ", "unknown command \"creatNode\""},
      {"\"createNode\" checker", "t.rws:1: ", "expected a command"},
      {"createNode", "t.rws:1: ", "node type is missing"},
      {"createNode checker -n", "t.rws:1: ", "-n needs the node's name"},
      {"createNode checker -n 9lives", "t.rws:1: ", "invalid node name \"9lives\""},
      {"createNode checker -x", "t.rws:1: ", "unknown flag \"-x\""},
      {"createNode checker file", "t.rws:1: ", "unexpected argument \"file\""},
      {"setAttr w.first_order", "t.rws:1: ", "value is missing"},
      {"setAttr", "t.rws:1: ", "expected NODE.ATTRIBUTE"},
      {"setAttr -type int w.x 1", "t.rws:1: ", "unknown -type \"int\""},
      {"setAttr first_order 1", "t.rws:1: ", "got \"first_order\""},
      {"setAttr w.a.b 1", "t.rws:1: ", "got \"w.a.b\""},
      {"setAttr \"w.first_order\" 1", "t.rws:1: ", "NODE.ATTRIBUTE"},
      {"connectAttr a.outColor", "t.rws:1: ", "expected two arguments"},
      {"connectAttr -f a.outColor b.color", "t.rws:1: ", "unknown flag \"-f\""},
      {"disconnectAttr a.outColor b.color c.color", "t.rws:1: ", "got 3 arguments"},
      {"shade", "t.rws:1: ", "expected one argument"},
      {"shade warp", "t.rws:1: ", "got \"warp\""},
      {"loadPlugin", "t.rws:1: ", "module's path"},
      {"loadPlugin \"\"", "t.rws:1: ", "path is empty"},
      // An unterminated string is reported where it starts, also when later lines follow.
      {"createNode file -n f\nsetAttr f.fileTextureName \"tex.png\n\nshade f.outColor",
       "t.rws:2: ", "unterminated string"},
      {"setAttr f.fileTextureName \"bad \\q escape\"", "t.rws:1: ", "unknown escape"},
      {"createNode checker -n a\x01", "t.rws:1: ", "control character \"\\x01\""},
  };
  for (const Case &c : cases) {
    Scene s;
    std::string error;
    EXPECT_FALSE(scene::parseScene(c.text, "t.rws", "", s, error)) << c.text;
    EXPECT_EQ(error.rfind(c.start, 0), 0u) << c.text << "\n -> " << error;
    EXPECT_NE(error.find(c.also), std::string::npos) << c.text << "\n -> " << error;
    // Messages are promised to be one line, even for the rows whose text spans several lines.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(SceneParser, ReadsFilesFromTheirFolderAndNamesTheFileThatCannotBeRead) {
  Scene s;
  std::string error;
  // The folder does not exist, so opening fails before any parsing and the message has no line
  // number.
  EXPECT_FALSE(scene::readSceneFile("/nonexistent/dir/a.rws", s, error));
  EXPECT_EQ(error.rfind("/nonexistent/dir/a.rws: cannot open", 0), 0u) << error;

  const testsupport::TemporaryFolder dir("radialwarp_scene_parser_test");
  const std::string path =
      dir.write("scene_parser_test.rws", "createNode checker -n c\nshade c.outColor\n");
  // Reuses `s` and `error` from the failed call above; success replaces the whole scene.
  ASSERT_TRUE(scene::readSceneFile(path, s, error)) << error;
  EXPECT_EQ(s.source, path);
  // The folder without its last separator ('/', or on Windows also '\\').
  const std::string name = "scene_parser_test.rws";
  // Drops the 21 characters of the file name and the one separator before it, 22 in all.
  EXPECT_EQ(s.folder, path.substr(0, path.size() - name.size() - 1));
  EXPECT_EQ(s.commands.size(), 2u);
  EXPECT_EQ(s.commands[1].where, path + ":2");
}

TEST(SceneParser, RefusesNulBytesAndSkipsALeadingByteOrderMark) {
  struct Case {
    // A std::string, because a plain C string would end at the NUL byte under test.
    std::string text;
    const char *error; // empty: it parses
  };
  // The NUL is appended as a single char, since a literal converted to std::string stops at its
  // first NUL. The byte-order mark is a literal of its own because a \x escape takes every hex
  // digit that follows: joined up, the 'c' of "createNode" would become part of \xbf.
  const Case cases[] = {
      {std::string("createNode checker -n c") + '\0' + "\nshade c.outColor\n",
       "t.rws:1: unexpected control character \"\\x00\""},
      {std::string(1, '\0'), "t.rws:1: unexpected control character \"\\x00\""},
      {std::string("shade \"a") + '\0' + "b\"",
       "t.rws:1: unexpected control character \"\\x00\" in"},
      {"\xef\xbb\xbf"
       "createNode checker -n c\nshade c.outColor\n",
       ""},
      // Only at the very start: later it is text like any other.
      {"createNode checker\n\xef\xbb\xbf"
       "shade c.outColor\n",
       "t.rws:2: unknown command"},
  };
  for (const Case &c : cases) {
    Scene s;
    std::string error;
    const bool parsedOk = scene::parseScene(c.text, "t.rws", "", s, error);
    if (*c.error == '\0') {
      EXPECT_TRUE(parsedOk) << error;
      ASSERT_EQ(s.commands.size(), 2u);
      // The mark must not stick to the first word, nor shift the line numbers checked next.
      EXPECT_EQ(s.commands[0].type, "checker");
      EXPECT_EQ(s.commands[1].where, "t.rws:2");
    } else {
      EXPECT_FALSE(parsedOk);
      // Compares only the start, so a row may give a shortened message.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
}

TEST(SceneParser, ControlCharactersInStringsPrintAsHexEscapesAndReadBack) {
  Scene s;
  // Built by hand instead of parsed, so that the printer meets raw control bytes whatever the
  // parser accepts.
  SceneCommand file;
  file.kind = SceneCommand::Kind::SetAttr;
  file.plug = {"f", "fileTextureName"};
  // Holds control bytes without a short escape (0x01, 0x1f, 0x7f and '\r'), a two-byte UTF-8
  // character, and a tab and a newline, which have short ones.
  const std::string path = "ctl\x01name\x1f\x7f\r\xc3\xa9\t\n.png";
  file.values.push_back({path, true});
  s.commands.push_back(file);
  const std::string text = scene::printScene(s);
  // '\r' comes out as \x0d, the UTF-8 bytes stay as they are, and the tab and newline use \t and
  // \n.
  EXPECT_NE(text.find("ctl\\x01name\\x1f\\x7f\\x0d\xc3\xa9\\t\\n.png"), std::string::npos) << text;
  const Scene again = parsed(text);
  ASSERT_EQ(again.commands.size(), 1u);
  EXPECT_EQ(again.commands[0].values[0].text, path);
  // Hex digits count in both cases: \x41 is 65, or A, while \xC3 and \xa9 give the two UTF-8
  // bytes.
  EXPECT_EQ(parsed("setAttr f.a \"\\x41\\xC3\\xa9\"").commands[0].values[0].text, "A\xc3\xa9");

  // The bad-digit rows fail at different points: "\x4" meets the closing quote as its second
  // digit, "\xg0" has a bad first digit even though a good one follows, and the last text ends
  // right after the x, which exercises the bounds checks.
  const char *const refused[][2] = {
      {"setAttr f.a \"\\x00\"", "t.rws:1: \\x00 in a string: a string cannot hold a NUL"},
      {"setAttr f.a \"\\x4\"", "t.rws:1: \\x in a string needs two hex digits"},
      {"setAttr f.a \"\\xg0\"", "t.rws:1: \\x in a string needs two hex digits"},
      {"setAttr f.a \"\\x", "t.rws:1: \\x in a string needs two hex digits"},
  };
  for (const auto &c : refused) {
    Scene out;
    std::string error;
    EXPECT_FALSE(scene::parseScene(c[0], "t.rws", "", out, error)) << c[0];
    EXPECT_EQ(error.rfind(c[1], 0), 0u) << c[0] << " -> " << error;
  }
}
