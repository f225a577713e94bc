// SPDX-License-Identifier: Apache-2.0
#include "fit/pair_file.h"

#include "fit/fit_error.h"
#include "fit/number_text.h"
#include "text/decimal_number.h"

#include <algorithm>
#include <sstream>

namespace fit {

using text::NumberStatus;
namespace {

// Reads point pairs from text, one pair of four numbers per line, and throws FitError with the
// line number at the first line it cannot accept. readPairs cleans each line of its ending and
// comment, has splitFields cut it at blanks and commas, then parses the fields. Blank lines are
// passed over, and so is a header if it is the first line with content. semicolonSeparated and
// quoted serve the error messages, the one spotting a wrong separator and the other making a field
// printable.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

/// A field as a message shows it: quoted, bytes other than printable ASCII as \xHH, and cut short
/// past 40 characters (a binary file's "field" can run for kilobytes).
std::string quoted(const std::string &s) {
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size() && i < kShown; ++i) {
    // Unsigned, so that a byte of 0x80 or more gives indexes from 0 to 15 below: 0xE9 is written
    // as \xe9.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + (s.size() > kShown ? "...\"" : "\"");
}

/// Whether `field` is numbers joined by ';' (a separator this format does not take).
bool semicolonSeparated(const std::string &field) {
  if (field.find(';') == std::string::npos)
    return false;
  bool numbers = false;
  // `<=` lets the scan reach the empty piece after a final ';'. For "1;2;" the pieces start at 0,
  // 2 and 4, and the next start, 5, ends the loop.
  for (std::size_t start = 0; start <= field.size();) {
    const std::size_t end = std::min(field.find(';', start), field.size());
    double value = 0;
    // Empty pieces are skipped, so ";" alone holds no number and gives false.
    if (end > start) {
      if (text::parseDecimal(field.substr(start, end - start), value) == NumberStatus::Malformed)
        return false;
      numbers = true;
    }
    start = end + 1;
  }
  return numbers;
}

/// Splits the content of a line (comment removed) into fields. Returns false with `error` set
/// for an empty field next to a comma.
bool splitFields(const std::string &content, std::vector<std::string> &fields, std::string &error) {
  std::size_t i = 0;
  const std::size_t n = content.size();
  bool afterComma = false;
  while (true) {
    while (i < n && isBlank(content[i]))
      ++i;
    if (i == n) {
      if (afterComma) {
        error = "empty field after the last comma";
        return false;
      }
      return true;
    }
    // A comma that follows a field is consumed at the end of the loop, so one met here has no
    // field before it.
    if (content[i] == ',') {
      error = fields.empty() && !afterComma ? "empty field before the first comma"
                                            : "empty field between two commas";
      return false;
    }
    const std::size_t start = i;
    while (i < n && !isBlank(content[i]) && content[i] != ',')
      ++i;
    fields.push_back(content.substr(start, i - start));
    // Blanks before a comma belong to the separator: "1 , 2" gives two fields, just as "1,2" does.
    while (i < n && isBlank(content[i]))
      ++i;
    afterComma = i < n && content[i] == ',';
    if (afterComma)
      ++i;
  }
}

} // namespace

std::vector<Pair> readPairs(std::istream &in) {
  std::vector<Pair> pairs;
  std::string line;
  int number = 0;
  bool seenContent = false;
  while (std::getline(in, line)) {
    ++number;
    // A UTF-8 byte order mark would otherwise stick to the first field and make it malformed.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      line.erase(0, 3);
    // getline removes only the '\n' of a CRLF ending.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Checked before the comment is cut, so a NUL inside a comment is refused too.
    if (line.find('\0') != std::string::npos)
      throw FitError("not a text file of pairs (it holds a NUL byte)", number);
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);

    std::vector<std::string> fields;
    std::string error;
    if (!splitFields(line, fields, error))
      throw FitError(error, number);
    // Comment-only lines end here without setting seenContent, so a header may follow them.
    if (fields.empty())
      continue;
    // Must come before the header test: "1;2;3;4" is a single malformed field and, on the first
    // line, would be skipped as a header.
    for (const std::string &field : fields)
      if (semicolonSeparated(field))
        throw FitError("numbers separated by ';' in " + quoted(field) +
                           ": separate them with spaces, tabs or a comma",
                       number);
    const bool first = !seenContent;
    seenContent = true;

    double values[4] = {0, 0, 0, 0};
    int numbers = 0;
    std::string badField;
    NumberStatus badStatus = NumberStatus::Ok;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      double value = 0;
      const NumberStatus status = text::parseDecimal(fields[i], value);
      if (status == NumberStatus::Ok) {
        if (i < 4)
          values[i] = value;
        // Counts fields past the fourth too, though their values are not kept.
        ++numbers;
      } else if (badStatus == NumberStatus::Ok) {
        // Keeps the first bad field for the message while the loop goes on counting numbers.
        badStatus = status;
        badField = fields[i];
      }
    }
    // One readable number rules out a header: "u v 0.5 1" on the first line is an error at "u".
    if (first && numbers == 0 && badStatus == NumberStatus::Malformed)
      continue; // the header
    switch (badStatus) {
    case NumberStatus::Ok:
      break;
    case NumberStatus::Malformed:
      throw FitError("expected a number, got " + quoted(badField), number);
    case NumberStatus::NotFinite:
    case NumberStatus::BeyondFloat: // not returned by parseDecimal
      throw FitError("not a finite number: " + quoted(badField), number);
    }
    // Checked after the fields themselves, so a line of five with a typo reports the typo.
    if (fields.size() != 4)
      throw FitError("expected 4 numbers (u v u' v'), got " + std::to_string(fields.size()),
                     number);
    Pair pair;
    pair.u = values[0];
    pair.v = values[1];
    pair.su = values[2];
    pair.sv = values[3];
    pair.line = number;
    pairs.push_back(pair);
  }
  // getline stops alike at the end and on a failed read; without this test a partial list would be
  // returned as complete.
  if (in.bad())
    throw FitError("read error");
  return pairs;
}

std::vector<Pair> readPairs(const std::string &text) {
  std::istringstream in(text);
  return readPairs(in);
}

} // namespace fit
