// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where the Python module finds the radialWarp module when none is given.

#include <string>

namespace python {

/// The module beside this Python module's own file (a build folder), else where the install puts
/// it (RADIALWARP_MODULE_DIR_FROM_PYTHON from the Python module's folder). False, with a one-line
/// `error` starting "module: " that names both places, when neither holds one.
bool defaultModulePath(std::string &path, std::string &error);

} // namespace python
