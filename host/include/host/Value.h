// SPDX-License-Identifier: Apache-2.0
#pragma once

// How the stand-in host stores an attribute's value in a node's data block.

#include <maya/MFloatVector.h>

namespace host {

/// The shape of an attribute's value in a data block.
enum class ValueKind { Boolean, Float, Float2, Float3 };

/// One attribute's storage in a data block. A compound's children read and write components of
/// their parent's storage.
struct Value {
  bool boolean = false;
  float scalar = 0.0f;
  float pair[2] = {0.0f, 0.0f};
  MFloatVector vector;

  float component(int index, ValueKind kind) const {
    return kind == ValueKind::Float2 ? pair[index] : vector[static_cast<unsigned>(index)];
  }
  float &component(int index, ValueKind kind) {
    return kind == ValueKind::Float2 ? pair[index] : vector[static_cast<unsigned>(index)];
  }
};

} // namespace host
