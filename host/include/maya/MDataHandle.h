// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MDATAHANDLE_H
#define MAYA_MDATAHANDLE_H

// MDataHandle of the host API: one attribute's value in a data block.

#include <maya/MFloatVector.h>
#include <maya/MObject.h>
#include <maya/MTypes.h>

/// Access to one attribute's value inside a node's data block. A null handle (from a failed
/// access) reads zeros and ignores writes.
class OPENMAYA_EXPORT MDataHandle {
public:
  MDataHandle();
  /// For the host's own use: a handle on an attribute of a host node.
  MDataHandle(void *hostNode, const void *hostAttribute);

  bool isNull() const;
  MObject attribute() const;

  bool asBool() const;
  float asFloat() const;
  /// The pair of floats stored in the data block, writable in place.
  float2 &asFloat2();
  /// The colour stored in the data block, writable in place.
  MFloatVector &asFloatVector();

  void set(bool value);
  void set(float value);
  void set(float a, float b);
  void set(float a, float b, float c);
  void set(const MFloatVector &value);

  /// Marks the value as computed.
  void setClean();

private:
  friend class MDataBlock;

  void *slot_; ///< the host's storage of the value, itself first; null for a null handle
  const void *attribute_;
};

#endif
