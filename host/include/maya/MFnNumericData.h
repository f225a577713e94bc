// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MFNNUMERICDATA_H
#define MAYA_MFNNUMERICDATA_H

// MFnNumericData of the host API: the numeric types of attributes.

#include <maya/MTypes.h>

/// The numeric types of the host's numeric attributes.
class OPENMAYA_EXPORT MFnNumericData {
public:
  enum Type {
    kInvalid = 0,
    kBoolean = 1,
    kByte = 2,
    kChar = 3,
    kShort = 4,
    k2Short = 5,
    k3Short = 6,
    kLong = 7,
    k2Long = 8,
    k3Long = 9,
    kFloat = 10,
    k2Float = 11,
    k3Float = 12,
    kDouble = 13,
    k2Double = 14,
    k3Double = 15,
    kLast = 16
  };
};

#endif
