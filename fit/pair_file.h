// SPDX-License-Identifier: Apache-2.0
#pragma once

// Pair files: the measured correspondences radialwarp-fit reads, one per line.

#include "fit/radial_fit.h"

#include <istream>
#include <string>
#include <vector>

namespace fit {

/// Reads pairs as text, one `u v u' v'` per line: four numbers separated by spaces, tabs or a
/// comma (with optional blanks around it; an empty field between commas is an error). `#` starts
/// a comment that runs to the end of the line; blank lines are skipped; CRLF line ends and a
/// leading UTF-8 byte-order mark are accepted. The first line with content may be a header: a
/// line none of whose fields reads as a number is skipped there (and only there). Numbers are
/// decimal in the C locale's syntax (`1.5`, `-2e-3`), whatever the process locale is.
///
/// Throws FitError naming the line of the first bad line: a field that is not a number, a
/// non-finite or out-of-range number, or a count of numbers other than four; numbers joined by
/// ';' (the header rule does not take such a line for one); a NUL byte (not a text file).
/// Messages show fields in printable ASCII (other bytes as \xHH), cut short past 40 characters.
std::vector<Pair> readPairs(std::istream &in);

/// The same, from a string.
std::vector<Pair> readPairs(const std::string &text);

} // namespace fit
