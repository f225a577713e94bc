// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MSTRING_H
#define MAYA_MSTRING_H

// MString of the host API: the host's string.

#include <maya/MTypes.h>

/// The host's string: a copy of NUL-terminated 8-bit text.
class FND_EXPORT MString {
public:
  MString();
  MString(const char *text);
  MString(const MString &other);
  ~MString();
  MString &operator=(const MString &other);
  MString &operator+=(const MString &other);

  /// The text, NUL-terminated; valid until the string changes or is destroyed.
  const char *asChar() const;
  unsigned int length() const;

  bool operator==(const MString &other) const;
  bool operator==(const char *other) const;
  bool operator!=(const MString &other) const { return !(*this == other); }
  bool operator!=(const char *other) const { return !(*this == other); }

private:
  void assign(const char *text, unsigned int length);

  char *data_;
  unsigned int length_;
};

#endif
