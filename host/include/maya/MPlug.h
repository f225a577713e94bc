// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MPLUG_H
#define MAYA_MPLUG_H

// MPlug of the host API: one attribute of one node instance.

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

/// One attribute of one node instance.
class OPENMAYA_EXPORT MPlug {
public:
  MPlug();
  MPlug(const MObject &node, const MObject &attribute);

  bool isNull(MStatus *status = 0) const;
  MObject node(MStatus *status = 0) const;
  MObject attribute(MStatus *status = 0) const;
  /// "<node>.<attribute long name>".
  MString name(MStatus *status = 0) const;

  bool isChild(MStatus *status = 0) const;
  bool isCompound(MStatus *status = 0) const;
  unsigned int numChildren(MStatus *status = 0) const;
  /// The plug of the parent attribute; a null plug and kInvalidParameter for a plug with no parent.
  MPlug parent(MStatus *status = 0) const;
  MPlug child(unsigned int index, MStatus *status = 0) const;

  bool operator==(const MPlug &other) const;
  bool operator!=(const MPlug &other) const;
  /// True when this is a plug of the given attribute.
  OPENMAYA_INLINE_EXPORT bool operator==(const MObject &attribute) const {
    return attribute_ != 0 && attribute_ == attribute.hostData();
  }
  /// True when this is not a plug of the given attribute.
  OPENMAYA_INLINE_EXPORT bool operator!=(const MObject &attribute) const {
    return !(*this == attribute);
  }

private:
  void *node_;
  /// The host data of the attribute's object (no other object's data is at that address); null
  /// for a null plug.
  void *attribute_;
};

#endif
