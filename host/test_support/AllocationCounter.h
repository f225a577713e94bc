// SPDX-License-Identifier: Apache-2.0
#pragma once

/// Counts every allocation through operator new in the test program that links this file, the
/// host libraries' and the module's included, so a test can show that a path allocates nothing.
long allocationCount();
