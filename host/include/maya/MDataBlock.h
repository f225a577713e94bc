// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MDATABLOCK_H
#define MAYA_MDATABLOCK_H

// MDataBlock of the host API: a node's attribute values during compute.

#include <maya/MDataHandle.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MTypes.h>

/// The storage of one node instance's attribute values, passed to compute.
class OPENMAYA_EXPORT MDataBlock {
public:
  /// For the host's own use: the data block of a host node.
  explicit MDataBlock(void *hostNode);

  /// A handle to the attribute's current value, evaluated first if it is dirty.
  MDataHandle inputValue(const MObject &attribute, MStatus *status = 0);
  MDataHandle inputValue(const MPlug &plug, MStatus *status = 0);
  /// A handle for writing the attribute's value; nothing is evaluated.
  MDataHandle outputValue(const MObject &attribute, MStatus *status = 0);
  MDataHandle outputValue(const MPlug &plug, MStatus *status = 0);

  MStatus setClean(const MObject &attribute);
  MStatus setClean(const MPlug &plug);

private:
  void *node_;
};

#endif
