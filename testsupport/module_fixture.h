// SPDX-License-Identifier: Apache-2.0
#pragma once

// The radialWarp module loaded into the test program, for the tests of what runs over it.

#include <gtest/gtest.h>

namespace testsupport {

/// Loads the radialWarp module (RADIALWARP_MODULE_PATH, the build's) through host::loadPlugin and
/// registers the renderer's node types, once per process; later calls report the first outcome.
::testing::AssertionResult moduleLoaded();

} // namespace testsupport
