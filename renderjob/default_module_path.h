// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where radialwarp-render finds its module when --module is not given.

#include <string>

namespace renderjob {

/// The module radialwarp-render loads when no --module is given, found from this program's own
/// folder: the module beside the program (a build folder), else where the install puts it
/// (bin/../lib/radialwarp/plug-ins). False, with a one-line `error` starting "--module: " that
/// names both places, when neither holds one.
bool defaultModulePath(std::string &path, std::string &error);

} // namespace renderjob
