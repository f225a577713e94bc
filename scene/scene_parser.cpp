// SPDX-License-Identifier: Apache-2.0
#include "scene/scene_parser.h"

#include "text/quoting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace scene {
namespace {

// Splits scene text into words, groups the words into commands and checks each command's form. The
// run() loop gathers words until a line end, a ';' or the end of the text, then command() turns
// them into one SceneCommand and appends it to the Scene. The first failure writes the shared
// error string and returns false through every caller, so parsing stops there. Each word carries
// its line and whether it was quoted, because a quoted word is not accepted as a command name,
// flag or plug. readSceneFile loads the bytes and passes them to parseScene, which owns the Scene
// until parsing has succeeded.
struct Word {
  SceneWord word;
  int line = 0;
};

// Compares ASCII ranges directly, so the answer does not depend on the locale and UTF-8 bytes
// above 0x7f do not match.
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

/// Whether a character ends a bare word (a NUL byte does not: it is a control character).
bool endsWord(char c) {
  // A '/' is absent because a single one belongs to a bare word, as in ../mods/x.so; run() tests
  // for "//" itself.
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '"';
}

/// The UTF-8 byte-order mark, which some editors write at the start of a text file.
constexpr const char kByteOrderMark[] = "\xef\xbb\xbf";

/// A node, type or attribute name: a letter or '_', then letters, digits and '_'.
bool isName(const std::string &s) {
  // The empty test must come first, since s[0] is read right after it. "9lives" fails here on its
  // first character.
  if (s.empty() || !isNameStart(s[0]))
    return false;
  for (char c : s)
    if (!isNameChar(c))
      return false;
  return true;
}

// Good for one run() per object: line_ is not reset, and commands already appended stay in out_.
class Parser {
public:
  Parser(const std::string &text, const std::string &source, Scene &out, std::string &error)
      : text_(text), source_(source), out_(out), error_(error) {}

  bool run() {
    std::vector<Word> words;
    // On a text shorter than three bytes compare() looks at what is there and reports a
    // difference, so an empty text is fine too.
    std::size_t i = text_.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    while (true) {
      const char c = i < text_.size() ? text_[i] : '\0';
      // Kept apart from the '\0' placeholder in c, so that a real NUL byte in the text is not
      // mistaken for its end; it falls through to the bare word branch and is refused there.
      const bool atEnd = i >= text_.size();
      if (atEnd || c == '\n' || c == ';') {
        // Blank lines, comment lines and ";;" leave no words. command() reads words[0], so it must
        // not be called for them.
        if (!words.empty() && !command(words))
          return false;
        words.clear();
        if (atEnd)
          return true;
        // Only a newline advances the count, after its command has been handled, so commands
        // separated by ';' share a line number.
        if (c == '\n')
          ++line_;
        ++i;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      if (c == '/' && i + 1 < text_.size() && text_[i + 1] == '/') {
        // Stops on the newline without consuming it: the main loop still has to end the command
        // there and count the line. A ';' inside the comment is skipped with the rest.
        while (i < text_.size() && text_[i] != '\n')
          ++i;
        continue;
      }
      Word word;
      word.line = line_;
      if (c == '"') {
        if (!quotedWord(i, word.word))
          return false;
      } else {
        const std::size_t start = i;
        // The branches above have already taken every character that would stop this loop at once,
        // so a bare word has at least one character and i moves on. "a//b" gives the word "a" and
        // then a comment; a path holding "//" has to be quoted.
        while (i < text_.size() && !endsWord(text_[i]) &&
               !(text_[i] == '/' && i + 1 < text_.size() && text_[i + 1] == '/')) {
          if (!printable(text_[i]))
            return fail(line_,
                        "unexpected control character " + text::quoted(std::string(1, text_[i])));
          ++i;
        }
        word.word.text = text_.substr(start, i - start);
      }
      words.push_back(std::move(word));
    }
  }

private:
  static bool printable(char c) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and fail the lower bound
    // without this conversion.
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7f;
  }

  // Returns false in every case, so callers can report and leave with a single return statement.
  bool fail(int line, const std::string &message) {
    error_ = source_ + ":" + std::to_string(line) + ": " + message;
    return false;
  }

  /// A double-quoted string starting at text_[i]; leaves i after its closing quote.
  bool quotedWord(std::size_t &i, SceneWord &out) {
    const int startLine = line_;
    out.quoted = true;
    ++i;
    while (true) {
      // Refusing a newline here also means line_ needs no update inside a string.
      if (i >= text_.size() || text_[i] == '\n')
        return fail(startLine, "unterminated string (a string ends on the line it starts)");
      const char c = text_[i];
      // No separator is required after the closing quote: "a"b reads as two words.
      if (c == '"') {
        ++i;
        return true;
      }
      if (c == '\\') {
        const char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
        if (next == 'x') {
          const int high = i + 2 < text_.size() ? text::hexDigit(text_[i + 2]) : -1;
          // Stays -1 when the first digit is missing or bad, so the single test on low below
          // covers both digits.
          const int low = high >= 0 && i + 3 < text_.size() ? text::hexDigit(text_[i + 3]) : -1;
          if (low < 0)
            return fail(startLine, "\\x in a string needs two hex digits (\\x01 ... \\xff)");
          if (high == 0 && low == 0)
            return fail(startLine, "\\x00 in a string: a string cannot hold a NUL character");
          // For \x41 this is 4 * 16 + 1 = 65, the letter A. The step of 4 covers the backslash,
          // the x and both digits.
          out.text += static_cast<char>(high * 16 + low);
          i += 4;
          continue;
        }
        // The two strings run in parallel: 'n' is at index 2 of escapes, and decoded[2] is the
        // newline. A new escape needs an entry at the same index in both.
        const char *escapes = "\"\\nt";
        const char *decoded = "\"\\\n\t";
        // strchr also finds the terminating NUL, so without the test a backslash at the end of the
        // text would count as a known escape.
        const char *found = next != '\0' ? std::strchr(escapes, next) : nullptr;
        // A newline after the backslash is left out of the message, which has to stay on one line.
        if (found == nullptr)
          return fail(startLine,
                      "unknown escape in a string: \\" +
                          (next == '\0' || next == '\n' ? std::string() : std::string(1, next)) +
                          " (known: \\\" \\\\ \\n \\t \\xHH)");
        out.text += decoded[found - escapes];
        i += 2;
        continue;
      }
      // A raw tab may stand in a string, but other control characters, '\r' among them, have to be
      // written as escapes.
      if (!printable(c) && c != '\t')
        return fail(startLine, "unexpected control character " + text::quoted(std::string(1, c)) +
                                   " in a string");
      out.text += c;
      ++i;
    }
  }

  bool plugName(const Word &w, const char *what, PlugName &out) {
    // Splits at the first dot. "w.a.b" becomes "w" and "a.b", and isName refuses the second half
    // because of its dot. On failure `out` may already hold the halves; command() then drops the
    // whole SceneCommand.
    const std::size_t dot = w.word.text.find('.');
    if (!w.word.quoted && dot != std::string::npos) {
      out.node = w.word.text.substr(0, dot);
      out.attribute = w.word.text.substr(dot + 1);
      if (isName(out.node) && isName(out.attribute))
        return true;
    }
    return fail(w.line, std::string("expected ") + what + " as NODE.ATTRIBUTE, got " +
                            text::quoted(w.word.text));
  }

  // Needs at least one word. The command is built in a local and appended at the very end, so a
  // refused one leaves nothing in out_.
  bool command(const std::vector<Word> &words) {
    const Word &head = words[0];
    const std::string &name = head.word.text;
    SceneCommand c;
    c.where = source_ + ":" + std::to_string(head.line);
    const int line = head.line;
    const std::size_t args = words.size() - 1;
    const auto count = [&](std::size_t wanted, const char *usage) {
      if (args == wanted)
        return true;
      return fail(line, name + ": expected " + usage + ", got " + std::to_string(args) +
                            (args == 1 ? " argument" : " arguments"));
    };
    if (head.word.quoted)
      return fail(line, "expected a command, got the string " + text::quoted(name));
    if (name == "loadPlugin") {
      c.kind = SceneCommand::Kind::LoadPlugin;
      if (!count(1, "one argument, the module's path"))
        return false;
      c.path = words[1].word.text;
      // Only a quoted "" can get here, as bare words are not empty.
      if (c.path.empty())
        return fail(line, "loadPlugin: the module's path is empty");
    } else if (name == "createNode") {
      c.kind = SceneCommand::Kind::CreateNode;
      // Flags and the type may come in either order, and a repeated -n replaces the earlier name.
      for (std::size_t k = 1; k < words.size(); ++k) {
        const SceneWord &w = words[k].word;
        if (!w.quoted && (w.text == "-n" || w.text == "-name")) {
          if (k + 1 >= words.size())
            return fail(line, "createNode: " + w.text + " needs the node's name");
          // Advancing k consumes the name, so the loop does not go on to read it as the node type.
          const std::string &given = words[++k].word.text;
          if (!isName(given))
            return fail(line, "createNode: invalid node name " + text::quoted(given) +
                                  " (a letter or '_', then letters, digits and '_')");
          c.name = given;
        } else if (!w.quoted && w.text.size() > 1 && w.text[0] == '-') {
          return fail(line,
                      "createNode: unknown flag " + text::quoted(w.text) + " (known: -n, -name)");
        } else if (!c.type.empty()) {
          return fail(line, "createNode: unexpected argument " + text::quoted(w.text) +
                                " after the node type " + text::quoted(c.type));
        } else if (w.quoted || !isName(w.text)) {
          return fail(line, "createNode: invalid node type " + text::quoted(w.text));
        } else {
          c.type = w.text;
        }
      }
      if (c.type.empty())
        return fail(line, "createNode: the node type is missing");
    } else if (name == "setAttr") {
      c.kind = SceneCommand::Kind::SetAttr;
      std::size_t k = 1;
      // Flags are recognised only before the plug, which lets a negative number such as -0.5 stand
      // among the values.
      for (; k < words.size() && !words[k].word.quoted && words[k].word.text.size() > 1 &&
             words[k].word.text[0] == '-';
           ++k) {
        const std::string &flag = words[k].word.text;
        if (flag != "-type")
          return fail(line, "setAttr: unknown flag " + text::quoted(flag) + " (known: -type)");
        if (k + 1 >= words.size())
          return fail(line, "setAttr: -type needs a value type");
        // The type is checked against the known ones but not stored in the command.
        const std::string &type = words[++k].word.text;
        if (type != "string" && type != "float2" && type != "float3" && type != "double2" &&
            type != "double3")
          return fail(line, "setAttr: unknown -type " + text::quoted(type) +
                                " (known: string, float2, float3, double2, double3)");
      }
      if (k >= words.size())
        return fail(line, "setAttr: expected NODE.ATTRIBUTE and a value");
      if (!plugName(words[k], "the attribute", c.plug))
        return false;
      for (++k; k < words.size(); ++k)
        c.values.push_back(words[k].word);
      // Tests the number of values, not their text, so a quoted "" is a valid value.
      if (c.values.empty())
        return fail(line, "setAttr " + c.plug.text() + ": the value is missing");
    } else if (name == "connectAttr" || name == "disconnectAttr") {
      c.kind = name == "connectAttr" ? SceneCommand::Kind::ConnectAttr
                                     : SceneCommand::Kind::DisconnectAttr;
      // Runs before the count, so that "connectAttr -f a.x b.y" is told about the flag rather than
      // about having three arguments.
      for (std::size_t k = 1; k < words.size(); ++k)
        if (!words[k].word.quoted && words[k].word.text.size() > 1 && words[k].word.text[0] == '-')
          return fail(line, name + ": unknown flag " + text::quoted(words[k].word.text));
      // The order matters: words[1] and words[2] exist only once count() has passed.
      if (!count(2, "two arguments, SOURCE.ATTRIBUTE DESTINATION.ATTRIBUTE") ||
          !plugName(words[1], "the source", c.plug) ||
          !plugName(words[2], "the destination", c.destination))
        return false;
    } else if (name == "shade") {
      c.kind = SceneCommand::Kind::Shade;
      if (!count(1, "one argument, the colour to render as NODE.ATTRIBUTE") ||
          !plugName(words[1], "the colour to render", c.plug))
        return false;
    } else {
      return fail(line, "unknown command " + text::quoted(name) +
                            " (known: loadPlugin, createNode, setAttr, connectAttr, "
                            "disconnectAttr, shade)");
    }
    out_.commands.push_back(std::move(c));
    return true;
  }

  // These are references, so the caller's objects must outlive the parser; parseScene uses it
  // within a single expression.
  const std::string &text_;
  const std::string &source_;
  Scene &out_;
  std::string &error_;
  int line_ = 1;
};

} // namespace

bool parseScene(const std::string &text, const std::string &source, const std::string &folder,
                Scene &out, std::string &error) {
  // Parsing fills a local scene, so the caller's `out` keeps its old contents on failure.
  Scene scene;
  scene.source = source;
  scene.folder = folder;
  if (!Parser(text, source, scene, error).run())
    return false;
  out = std::move(scene);
  return true;
}

bool readSceneFile(const std::string &path, Scene &out, std::string &error) {
  const bool standardInput = path == "-";
  const std::string source = standardInput ? "<stdin>" : path;
  // Binary mode hands the parser the bytes as stored; it treats '\r' as a space, so CRLF files
  // work.
  std::FILE *file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  bool tooLarge = false;
  while (true) {
    // fread returns 0 both at the end and on an error; ferror below tells them apart.
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got == 0)
      break;
    // Checked before appending, so the text never grows past the limit; exactly kMaxSceneBytes is
    // still accepted.
    if (text.size() + got > kMaxSceneBytes) {
      tooLarge = true;
      break;
    }
    text.append(buffer, got);
  }
  // Both are saved before fclose, after which the stream must not be used and errno may have
  // changed.
  const bool readError = std::ferror(file) != 0;
  const int readErrno = errno;
  if (!standardInput)
    std::fclose(file);
  if (readError) {
    error = source + ": cannot read: " + std::strerror(readErrno);
    return false;
  }
  if (tooLarge) {
    // Shifting by 20 turns bytes into MiB: 16u << 20 prints as 16.
    error = source + ": larger than " + std::to_string(kMaxSceneBytes >> 20) +
            " MiB, too large for a scene";
    return false;
  }
  std::string folder;
  if (!standardInput) {
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    // "dir/a.rws" gives "dir" and "/a.rws" gives "/", where substr would give an empty string. The
    // folder stays empty for standard input and for a path without a separator.
    if (slash != std::string::npos)
      folder = slash == 0 ? "/" : path.substr(0, slash);
  }
  return parseScene(text, source, folder, out, error);
}

} // namespace scene
