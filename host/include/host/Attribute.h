// SPDX-License-Identifier: Apache-2.0
#pragma once

// The stand-in host's record of an attribute, as the host's side of the API sees it.

#include <host/Value.h>
#include <maya/MFnNumericData.h>
#include <maya/MObject.h>

#include <atomic>
#include <string>
#include <vector>

namespace host {

class NodeType;

/// The host's record of an attribute. Made by MFnNumericAttribute; owned by the node type that was
/// being initialised when it was made (or by the host, outside initialisation).
class OPENMAYA_EXPORT Attribute {
public:
  static constexpr int kObjectKind = 1;

  /// (Aligned to eight bytes, and so the record: a data handle keeps bits of its own in the low
  /// three of the record's address, see handleAttribute.)
  alignas(8) std::string name;
  std::string shortName;
  ValueKind kind = ValueKind::Float;
  MFnNumericData::Type numericType = MFnNumericData::kFloat;
  bool usedAsColor = false;
  Value defaultValue;

  bool readable = true;
  bool writable = true;
  bool storable = true;
  bool hidden = false;
  bool renderSource = false;

  Attribute *parent = nullptr;
  int component = -1; ///< index among the parent's children
  std::vector<Attribute *> children;

  /// Data-block slot of the top-level attribute (children share their parent's); -1 until added.
  int slot = -1;
  /// Where in the slot's Value the float that a data handle's asFloat reads lies, in bytes; -1
  /// for a boolean. Set when the attribute is added to a node type.
  int floatOffset = -1;
  /// What a data handle on this attribute holds as its attribute: this record's address, with what
  /// a top-level attribute's value is in the low three bits that MDataHandle's inline readers test
  /// (none for a child; hence the record's alignment). Set when the attribute is added to a type.
  const void *handleAttribute = nullptr;
  NodeType *type = nullptr; ///< the node type it was added to
  /// `type` while no fault is injected, else null: a data-block access whose node is of this type
  /// needs no check (the registry keeps it so, host/src/NodeTypeRegistry.cpp).
  std::atomic<const NodeType *> uncheckedType{nullptr};

  bool isChild() const { return parent != nullptr; }
  /// The attribute whose slot holds this one's value.
  const Attribute &topLevel() const { return parent ? *parent : *this; }

  MObject object() const { return MObject(const_cast<Attribute *>(this), kObjectKind); }
  /// The attribute behind an object; null for the null object and objects of other kinds.
  static Attribute *fromObject(const MObject &object) {
    return object.hostKind() == kObjectKind ? static_cast<Attribute *>(object.hostData()) : nullptr;
  }
};

} // namespace host
