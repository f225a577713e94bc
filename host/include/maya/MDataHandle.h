// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MDATAHANDLE_H
#define MAYA_MDATAHANDLE_H

// MDataHandle of the host API: one attribute's value in a data block.

#include <maya/MFloatVector.h>
#include <maya/MObject.h>
#include <maya/MTypes.h>

#include <cstddef>

/// Access to one attribute's value inside a node's data block. A null handle (from a failed
/// access) reads zeros and ignores writes.
class OPENMAYA_EXPORT MDataHandle {
public:
  MDataHandle();
  /// For the host's own use: a handle on an attribute of a host node.
  MDataHandle(void *hostNode, const void *hostAttribute);

  bool isNull() const;
  MObject attribute() const;

  OPENMAYA_INLINE_EXPORT bool asBool() const {
    return has(kBooleanValue) ? *reinterpret_cast<const bool *>(stored(kBooleanAt))
                              : readBool(*this);
  }
  OPENMAYA_INLINE_EXPORT float asFloat() const {
    return has(kFloatValue) ? *reinterpret_cast<const float *>(stored(kFloatAt)) : readFloat(*this);
  }
  /// The pair of floats stored in the data block, writable in place.
  OPENMAYA_INLINE_EXPORT float2 &asFloat2() {
    return has(kStoredValue) ? *reinterpret_cast<float2 *>(stored(kPairAt)) : readFloat2(*this);
  }
  /// The colour stored in the data block, writable in place.
  OPENMAYA_INLINE_EXPORT MFloatVector &asFloatVector() {
    return has(kStoredValue) ? *reinterpret_cast<MFloatVector *>(stored(kVectorAt))
                             : readFloatVector(*this);
  }

  /// What asBool, asFloat, asFloat2 and asFloatVector return, for every handle: the inline readers
  /// call them for the handles they do not read themselves. The handle is passed by value, so
  /// that a caller can keep its own in registers.
  static bool readBool(MDataHandle handle);
  static float readFloat(MDataHandle handle);
  static float2 &readFloat2(MDataHandle handle);
  static MFloatVector &readFloatVector(MDataHandle handle);

  void set(bool value);
  void set(float value);
  void set(float a, float b);
  void set(float a, float b, float c);
  void set(const MFloatVector &value);

  /// Marks the value as computed.
  void setClean();

private:
  friend class MDataBlock;

  // This host's handle on a top-level attribute carries what its value is in the low three bits
  // of attribute_ (a host record, aligned to at least eight bytes): kStoredValue, that slot_
  // points at storage holding the value's forms at these offsets, and with it kBooleanValue or
  // kFloatValue for a boolean or a float. A handle with none of them (a null handle, a child
  // attribute's, another host's) is read out of line.
  enum Shape { kStoredValue = 1, kBooleanValue = 2, kFloatValue = 4 };
  enum Offset { kBooleanAt = 0, kFloatAt = 4, kPairAt = 8, kVectorAt = 16 };

  bool has(Shape shape) const { return (reinterpret_cast<std::size_t>(attribute_) & shape) != 0; }
  char *stored(Offset offset) const { return static_cast<char *>(slot_) + offset; }

  void *slot_; ///< the host's storage of the value, itself first; null for a null handle
  const void *attribute_;
};

#endif
