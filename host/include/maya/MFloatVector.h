// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MFLOATVECTOR_H
#define MAYA_MFLOATVECTOR_H

// MFloatVector of the host API: three floats, the host's colour.

#include <maya/MTypes.h>

/// Three 32-bit floats; the host's colour value.
class FND_EXPORT MFloatVector {
public:
  MFloatVector() : x(0.0f), y(0.0f), z(0.0f) {}
  MFloatVector(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

  // The index is not range-checked: 0 gives x, 1 gives y, and everything else, 2 or 7 alike, gives
  // z.
  float operator[](unsigned int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  float &operator[](unsigned int i) { return i == 0 ? x : (i == 1 ? y : z); }
  // Compares exactly, with no tolerance; a vector holding a NaN is unequal even to itself.
  bool operator==(const MFloatVector &o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const MFloatVector &o) const { return !(*this == o); }

  float x;
  float y;
  float z;
};

#endif
