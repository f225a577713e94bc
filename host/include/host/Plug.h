// SPDX-License-Identifier: Apache-2.0
#pragma once

// The host's own access to one attribute of one node, for its commands and its renderer.

#include <maya/MFloatVector.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>

#include <array>

namespace host {

class Attribute;
class Node;

/// Host-side access to one attribute of one node: what the host's commands and renderer use to
/// set and read values. Resolve it once by name (Node::plug); using it looks nothing up.
class OPENMAYA_EXPORT Plug {
public:
  Plug() = default;
  Plug(Node *node, const Attribute *attribute) : node_(node), attribute_(attribute) {}

  bool isNull() const { return node_ == nullptr || attribute_ == nullptr; }
  Node *node() const { return node_; }
  const Attribute *attribute() const { return attribute_; }
  MPlug toMPlug() const;

  /// Sets the value as the user would: the plug becomes clean and what it affects dirty. Refused
  /// with kInvalidParameter for a null plug, a value of another shape, or a connected destination.
  MStatus setBool(bool value) const;
  MStatus setFloat(float value) const;
  MStatus setFloat2(float a, float b) const;
  MStatus setColor(const MFloatVector &value) const;

  /// Reads the value, evaluating it first if it is dirty. *status reports a failed evaluation.
  bool getBool(MStatus *status = nullptr) const;
  float getFloat(MStatus *status = nullptr) const;
  std::array<float, 2> getFloat2(MStatus *status = nullptr) const;
  MFloatVector getColor(MStatus *status = nullptr) const;

  /// The stored value, without evaluating.
  MFloatVector storedColor() const;
  std::array<float, 2> storedFloat2() const;

  bool isDirty() const;
  bool isConnectedAsDestination() const;

private:
  Node *node_ = nullptr;
  const Attribute *attribute_ = nullptr;
};

} // namespace host
