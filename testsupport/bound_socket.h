// SPDX-License-Identifier: Apache-2.0
#pragma once

// A Unix-domain socket bound at a path: the special file that tests hand to the readers, the
// writers and the commands that must refuse it. POSIX only.

#include <string>

namespace testsupport {

/// A stream socket bound at `path`, which the socket's address can hold (108 bytes on Linux);
/// closed when the object goes, its file left for the test's folder to remove. Throws
/// std::runtime_error when it cannot be made.
class BoundSocket {
public:
  explicit BoundSocket(const std::string &path);
  ~BoundSocket();
  BoundSocket(const BoundSocket &) = delete;
  BoundSocket &operator=(const BoundSocket &) = delete;

private:
  int descriptor;
};

} // namespace testsupport
