// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MOBJECT_H
#define MAYA_MOBJECT_H

// MObject of the host API: the handle to one of the host's objects.

#include <maya/MTypes.h>

/// The host's opaque handle to one of its objects: an attribute, a node or a plug-in.
class FND_EXPORT MObject {
public:
  MObject() : data_(0), kind_(0) {}
  /// For the host's own use: a handle to host data of the given kind (0 is the null kind).
  MObject(void *hostData, int hostKind) : data_(hostData), kind_(hostData ? hostKind : 0) {}

  bool isNull() const { return data_ == 0; }
  bool operator==(const MObject &other) const { return data_ == other.data_; }
  bool operator!=(const MObject &other) const { return data_ != other.data_; }

  void *hostData() const { return data_; }
  int hostKind() const { return kind_; }

  static const MObject kNullObj;

private:
  void *data_;
  int kind_;
};

#endif
