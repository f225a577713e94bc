// SPDX-License-Identifier: Apache-2.0
#include "python/fits.h"

#include "cli/fit_command.h"

#include <cstdio>
#include <sstream>

namespace python {

FitRun runFit(const std::vector<std::string> &args, const std::string &input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  FitRun run;
  run.status = cli::runFitCommand(args, in, out, err);
  run.output = out.str();
  std::istringstream lines(err.str());
  // Each message loses the program's name here, but a warning keeps its "warning: " start, which
  // fitResult removes.
  const std::string prefix = "radialwarp-fit: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0)
      line.erase(0, prefix.size());
    if (!line.empty())
      run.messages.push_back(line);
  }
  return run;
}

// Seventeen significant digits tell any two doubles apart. The longest such text, as in
// "-1.7976931348623157e+308", has 24 characters and fits the buffer.
std::string exactText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string pairsText(const double *values, std::size_t count) {
  std::string text;
  // Only a reservation, at about 24 characters a number; the string still grows if needed.
  text.reserve(count * 4 * 24);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      text += exactText(values[4 * i + j]);
      text += j == 3 ? '\n' : ' ';
    }
  }
  return text;
}

} // namespace python
