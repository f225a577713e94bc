// SPDX-License-Identifier: Apache-2.0
#pragma once

// What radialwarp-render and radialwarp-fit share in their use of CLI11: the conventions of
// their command lines, options whose values the commands' own readers check, the "did you mean"
// hints, and one result for a parse.

#include "text/quoting.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace commandline {

/// Reads an option's value into `value`: returns "" when the text reads, else what is wrong with
/// it ("expected ..., got \"...\""), without the option's name.
template <class T>
using ValueReader = std::function<std::string(const std::string &text, T &value)>;

/// Adds option `names` (CLI11's spelling: "-o,--output") to `app`, its values checked by `read`:
/// CLI11 refuses a value `read` refuses ("--name: " and what `read` says), and `target` receives
/// the value that counts (the last one given, by the command line's conventions) once all are
/// checked.
template <class T>
CLI::Option *addOption(CLI::App &app, const std::string &names, T &target, ValueReader<T> read,
                       const std::string &typeName, const std::string &description) {
  CLI::Option *option = app.add_option_function<std::string>(
      names, [&target, read](const std::string &text) { read(text, target); }, description);
  option->type_name(typeName);
  option->check(CLI::Validator(
      [read](std::string &text) {
        T scratch{};
        return read(text, scratch);
      },
      ""));
  return option;
}

/// Checks a word of a closed set: "" when `text` is one of `words`, else "expected \"a\", \"b\"
/// or \"c\", got \"x\"", with a "did you mean" hint when one of them is close.
std::string checkWord(const std::string &text, const std::vector<std::string> &words);

using text::quoted;

/// A number in the C locale's syntax (text::parseDecimal): "" or "expected a number, got \"x\""
/// (or "a finite number" for one beyond a double's range).
std::string readNumber(const std::string &text, double &value);

/// A coefficient of the node: a number that fits its float attributes, else as readNumber says,
/// or "expected a finite number, got \"1e39\" (beyond the float range)".
std::string readCoefficient(const std::string &text, double &value);

/// "`program`: `message`", a line of the commands' messages (without its newline): the message's
/// control characters written as escapes (text::escaped), so that it stays one line whatever a
/// file's name holds. radialwarp-render's reporter (cli/reporter.h) writes these, and so does
/// radialwarp-fit.
std::string messageLine(const std::string &program, const std::string &message);

/// Both commands' conventions on an app: -h/--help, --version printing `version`, a repeated
/// option keeps its last value, flags take no value (but "true"), and arguments CLI11 cannot
/// place are left for parseCommandLine to report one at a time.
void setConventions(CLI::App &app, const std::string &version);

/// The outcome of parsing a command line.
struct CommandLine {
  enum Kind { Run, Help, Version, UsageError };
  Kind kind = Run;
  /// Help: the help text; Version: the version line; UsageError: one line naming the option or
  /// the argument at fault.
  std::string message;
};

/// Parses `args` (argv[1..]) with an app set up by setConventions. An argument CLI11 could not
/// place is reported after CLI11's own checks: "NAME: unknown option", with a "did you mean"
/// hint naming the nearest option, or "unexpected argument \"X\"" followed by `strayHint` (say
/// " (give pairs with --pairs FILE)").
CommandLine parseCommandLine(CLI::App &app, const std::vector<std::string> &args,
                             const std::string &strayHint);

} // namespace commandline
