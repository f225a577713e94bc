// SPDX-License-Identifier: Apache-2.0
#pragma once

// The files a job reads, for telling an output that would overwrite one of them.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace imagefile {

/// The files a job reads, so that a file it is about to write can be told apart from every one of
/// them: an output that is one of its inputs would destroy the input it is made from (or, in a
/// sequence, the input of a frame still to come).
///
/// Two names are the same file when both exist and are the same device and inode (through any
/// name, hard link or symbolic link), or when either does not exist and their resolved paths
/// (absolute, symbolic links followed as far as they exist) are equal: an output not written yet
/// collides with an input that is missing now (a frame a sequence may skip) when they would be
/// the same file.
class InputFiles {
public:
  /// Adds the input `path`; `label` says which input it is in messages (e.g. "--texture
  /// plate.0010.png"). The first label added for a file is the one kept.
  void add(const std::string &path, const std::string &label);

  /// The label of the input that `path` is the same file as, or null when it is none of them.
  const std::string *find(const std::string &path) const;

  /// The number of distinct inputs added.
  std::size_t size() const { return existing_.size() + missing_.size(); }

private:
  std::map<std::pair<unsigned long long, unsigned long long>, std::string> existing_;
  std::map<std::string, std::string> missing_; ///< by resolved path
};

} // namespace imagefile
