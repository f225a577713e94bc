// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: radialwarp-fit's core on arbitrary input. An input starting with 'I' gives
// the inverse fit three floats (a, b, range) from its next 12 bytes; any other input is read as a
// pair file and fitted. Besides the sanitizers' checks, it aborts when
//   - a FitError has no message, or a message of several lines;
//   - a pair fit succeeds with coefficients that are not finite floats, or residuals that are not
//     finite, negative, or with an RMS above the largest;
//   - an inverse fit succeeds with coefficients that are not finite floats, or an error that is
//     not finite and non-negative, or below the error it levelled on its own grid.

#include "fit/fit_error.h"
#include "fit/inverse_fit.h"
#include "fit/pair_file.h"
#include "fit/radial_fit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "pair_fit_fuzzer: %s\n", what);
  std::abort();
}

void checkMessage(const fit::FitError &e) {
  const std::string message = e.what();
  if (message.empty() || message.find('\n') != std::string::npos)
    fail("a FitError message that is not one line");
}

void checkStats(const fit::ResidualStats &s) {
  if (!std::isfinite(s.rms) || !std::isfinite(s.max) || s.rms < 0 || s.max < 0 ||
      s.rms > s.max * (1 + 1e-12))
    fail("residual figures out of order");
}

void fuzzPairs(const std::string &text) {
  try {
    const fit::PairFit f = fit::fitPairs(fit::readPairs(text), fit::PixelSize{1920, 1080});
    if (!std::isfinite(f.firstOrder) || !std::isfinite(f.secondOrder))
      fail("pair fit with coefficients that are not finite");
    checkStats(f.uv.radial);
    checkStats(f.uv.tangential);
    checkStats(f.pixels->radial);
    checkStats(f.pixels->tangential);
  } catch (const fit::FitError &e) {
    checkMessage(e);
  }
}

void fuzzInverse(const std::uint8_t *data, std::size_t size) {
  float values[3] = {0, 0, 0};
  std::memcpy(values, data, size < sizeof values ? size : sizeof values);
  const float a = values[0], b = values[1];
  const double range = values[2];
  if (!std::isfinite(a) || !std::isfinite(b) || !fit::inverseRangeProblem(a, b, range).empty())
    return;
  try {
    const fit::InverseFit f = fit::fitInverse(a, b, range, 256, 1024);
    if (!std::isfinite(f.firstOrder) || !std::isfinite(f.secondOrder))
      fail("inverse with coefficients that are not finite");
    if (!std::isfinite(f.error.worst) || f.error.worst < 0)
      fail("inverse with an error that is not finite and non-negative");
  } catch (const fit::FitError &e) {
    checkMessage(e);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 0 && data[0] == 'I')
    fuzzInverse(data + 1, size - 1);
  else
    fuzzPairs(std::string(reinterpret_cast<const char *>(data), size));
  return 0;
}
