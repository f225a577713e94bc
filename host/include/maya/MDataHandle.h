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
    return shape() == kBooleanValue ? *reinterpret_cast<const bool *>(stored(kBooleanAt))
                                    : readBool(*this);
  }
  OPENMAYA_INLINE_EXPORT float asFloat() const {
    return shape() == kFloatValue ? *reinterpret_cast<const float *>(stored(kFloatAt))
                                  : readFloat(*this);
  }
  /// The pair of floats stored in the data block, writable in place.
  OPENMAYA_INLINE_EXPORT float2 &asFloat2() {
    return shape() != kGeneral ? *reinterpret_cast<float2 *>(stored(kPairAt)) : readFloat2(*this);
  }
  /// The colour stored in the data block, writable in place.
  OPENMAYA_INLINE_EXPORT MFloatVector &asFloatVector() {
    return shape() != kGeneral ? *reinterpret_cast<MFloatVector *>(stored(kVectorAt))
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

  // This host's handle on a top-level attribute carries the shape of the attribute's value in the
  // low two bits of attribute_ (a host record, aligned to at least four bytes), and its slot_ then
  // points at storage that holds the value's forms at these offsets. A handle with no shape there
  // (a null handle, a child attribute's, another host's) is read out of line.
  enum Shape { kGeneral = 0, kBooleanValue = 1, kFloatValue = 2, kOtherValue = 3 };
  enum Offset { kBooleanAt = 0, kFloatAt = 4, kPairAt = 8, kVectorAt = 16 };

  Shape shape() const { return static_cast<Shape>(reinterpret_cast<std::size_t>(attribute_) & 3u); }
  char *stored(Offset offset) const { return static_cast<char *>(slot_) + offset; }

  void *slot_; ///< the host's storage of the value, itself first; null for a null handle
  const void *attribute_;
};

#endif
