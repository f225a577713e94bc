// SPDX-License-Identifier: Apache-2.0
#include "commandline/command_line.h"

#include "text/decimal_number.h"
#include "text/names.h"
#include "text/nearest_name.h"
#include "text/quoting.h"

#include <algorithm>
#include <memory>

namespace commandline {

using text::quoted;

namespace {

/// Every long and short name of the app's options, in their command-line spelling.
std::vector<std::string> optionNames(const CLI::App &app) {
  // CLI11 stores names without their dashes, so they are put back to compare with what was typed.
  std::vector<std::string> names;
  for (const CLI::Option *option : app.get_options()) {
    for (const std::string &name : option->get_lnames())
      names.push_back("--" + name);
    for (const std::string &name : option->get_snames())
      names.push_back("-" + name);
  }
  return names;
}

std::string unplacedMessage(const CLI::App &app, const std::string &arg,
                            const std::string &strayHint) {
  const std::vector<std::string> names = optionNames(app);
  // Drops a value joined by '=': "--widht=5" is looked up and reported as "--widht". Without '=',
  // find gives npos and the whole argument is kept.
  const std::string name = arg.substr(0, arg.find('='));
  // "--" (which ends the options) and a known option after it are stray arguments.
  if (arg.size() > 1 && arg[0] == '-' && arg != "--" &&
      std::find(names.begin(), names.end(), name) == names.end())
    return name + ": unknown option" + text::didYouMean(name, names);
  return "unexpected argument " + quoted(arg) + strayHint;
}

/// CLI11's help layout, each option shown with its value's name only: which options exclude
/// which is said in the descriptions, where it reads as a sentence rather than a list of names.
class OptionHelp : public CLI::Formatter {
public:
  std::string make_option_opts(const CLI::Option *option) const override {
    // A type size of 0 marks a flag, which has no value to show. For the others the leading space
    // parts the value's name from the option's.
    return option->get_type_size() == 0 ? std::string() : " " + option->get_type_name();
  }
};

} // namespace

std::string messageLine(const std::string &program, const std::string &message) {
  return program + ": " + text::escaped(message);
}

std::string readNumber(const std::string &text, double &value) {
  // Malformed text leaves the switch for the general message at the end, while a number too large
  // for a double, such as "1e999", gets the "finite" one.
  switch (text::parseDecimal(text, value)) {
  case text::NumberStatus::Ok:
    return {};
  case text::NumberStatus::NotFinite:
  case text::NumberStatus::BeyondFloat: // not returned by parseDecimal
    return "expected a finite number, got " + quoted(text);
  case text::NumberStatus::Malformed:
    break;
  }
  return "expected a number, got " + quoted(text);
}

std::string readCoefficient(const std::string &text, double &value) {
  // Unlike readNumber, this holds the value to float's range: "1e39" fits a double but exceeds the
  // largest float, about 3.4e38.
  switch (text::parseFloatDecimal(text, value)) {
  case text::NumberStatus::Ok:
    return {};
  case text::NumberStatus::NotFinite:
    return "expected a finite number, got " + quoted(text);
  case text::NumberStatus::BeyondFloat:
    return "expected a finite number, got " + quoted(text) + " (beyond the float range)";
  case text::NumberStatus::Malformed:
    break;
  }
  return "expected a number, got " + quoted(text);
}

std::string checkWord(const std::string &text, const std::vector<std::string> &words) {
  // The match is exact, case included: "Auto" is refused where the word is "auto".
  for (const std::string &word : words)
    if (text == word)
      return {};
  return "expected " + text::listed(words) + ", got " + quoted(text) +
         text::didYouMean(text, words, "\"");
}

void setConventions(CLI::App &app, const std::string &version) {
  // CLI11 copies these defaults into an option when it is added, so setConventions must run before
  // the app's options are added.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.option_defaults()->disable_flag_override();
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", version, "print the version and exit");
  // Without this CLI11 would throw for leftover arguments itself; now they stay in app.remaining()
  // for parseCommandLine.
  app.allow_extras();
  app.formatter(std::make_shared<OptionHelp>());
  // Sets the width on the formatter just installed; done before the line above, it would be lost
  // with the replaced one.
  app.get_formatter()->column_width(34);
}

CommandLine parseCommandLine(CLI::App &app, const std::vector<std::string> &args,
                             const std::string &strayHint) {
  // CLI11 takes argv[0] as the program's name, so the app's name fills that place and args[0] is
  // parsed as the first argument. The pointers borrow from `app` and `args`, which outlive the
  // parse.
  std::vector<const char *> argv = {app.get_name().c_str()};
  for (const std::string &arg : args)
    argv.push_back(arg.c_str());
  CommandLine result;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    // Reached only when parse did not throw, so a bad value is reported ahead of a stray argument.
    // Only the first leftover is named.
    if (app.remaining_size() > 0) {
      result.kind = CommandLine::UsageError;
      result.message = unplacedMessage(app, app.remaining().front(), strayHint);
    }
  } catch (const CLI::CallForHelp &) {
    result.kind = CommandLine::Help;
    result.message = app.help();
  } catch (const CLI::CallForVersion &version) {
    result.kind = CommandLine::Version;
    result.message = version.what();
  } catch (const CLI::ParseError &error) {
    // The help and version exceptions also derive from ParseError, so this handler must stay last
    // or both would become usage errors.
    result.kind = CommandLine::UsageError;
    result.message = error.what();
  }
  // Keeps a usage error on one line; the help text keeps its line breaks.
  if (result.kind == CommandLine::UsageError)
    for (char &c : result.message)
      if (c == '\n' || c == '\r')
        c = ' ';
  return result;
}

} // namespace commandline
