// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <host/Node.h>
#include <host/NodeType.h>
#include <host/NodeTypeRegistry.h>
#include <maya/MPxNode.h>

#include <algorithm>
#include <cstddef>

using host::Attribute;
using host::HostCall;
using host::NodeType;

namespace {

/// Attribute::floatOffset for an attribute (a child reads its component of the parent's value).
int floatOffsetOf(const Attribute &attribute) {
  using host::Value;
  using host::ValueKind;
  // A child keeps no value of its own, so the parent's kind picks the member and the child's
  // component picks the float inside it. Component 2 of a Float3 parent gives the offset of
  // vector.x plus 8.
  const ValueKind kind = attribute.parent ? attribute.parent->kind : attribute.kind;
  const int component = attribute.parent ? attribute.component : 0;
  const int step = static_cast<int>(sizeof(float)) * component;
  switch (kind) {
  // A boolean holds no float to point at, so -1 means there is no offset.
  case ValueKind::Boolean:
    return -1;
  case ValueKind::Float:
    return static_cast<int>(offsetof(Value, scalar));
  case ValueKind::Float2:
    return static_cast<int>(offsetof(Value, pair)) + step;
  case ValueKind::Float3:
    return static_cast<int>(offsetof(Value, vector) + offsetof(MFloatVector, x)) + step;
  }
  return -1;
}

/// Attribute::handleAttribute: the record's address, plus what a top-level attribute's value is,
/// in the bits MDataHandle.h's readers test (1: its forms stored at the header's offsets, 2: a
/// boolean, 4: a float).
const void *handleAttributeOf(const Attribute &attribute) {
  // With 8-byte alignment the low three bits of the address are zero, so the shape can be added to
  // it and masked off again.
  static_assert(alignof(Attribute) >= 8, "a data handle keeps a value's shape in three low bits");
  using host::ValueKind;
  // A child keeps shape 0 and so gets its plain address. A top-level Boolean gets 3, a Float 5,
  // and a Float2 or Float3 gets 1.
  int shape = 0;
  if (attribute.parent == nullptr)
    shape = 1 | (attribute.kind == ValueKind::Boolean ? 2 : 0) |
            (attribute.kind == ValueKind::Float ? 4 : 0);
  return reinterpret_cast<const char *>(&attribute) + shape;
}

} // namespace

// This stays null until host::Node's constructor stores itself here, so thisMObject gives a null
// object while the user's own constructor runs.
MPxNode::MPxNode() : instance_(nullptr) {}
MPxNode::~MPxNode() = default;
void MPxNode::postConstructor() {}
// Node::compute takes this status to mean that the plug is not computed here: it marks the slot
// clean, keeps the stored value and reports success.
MStatus MPxNode::compute(const MPlug &, MDataBlock &) { return MStatus::kUnknownParameter; }
bool MPxNode::getInternalValue(const MPlug &, MDataHandle &) { return false; }
bool MPxNode::setInternalValue(const MPlug &, const MDataHandle &) { return false; }
void MPxNode::copyInternalData(MPxNode *) {}
MStatus MPxNode::legalConnection(const MPlug &, const MPlug &, bool, bool &) const {
  return MStatus::kUnknownParameter;
}
MStatus MPxNode::legalDisconnection(const MPlug &, const MPlug &, bool, bool &) const {
  return MStatus::kUnknownParameter;
}
MStatus MPxNode::connectionMade(const MPlug &, const MPlug &, bool) {
  return MStatus::kUnknownParameter;
}
MStatus MPxNode::connectionBroken(const MPlug &, const MPlug &, bool) {
  return MStatus::kUnknownParameter;
}
MStatus MPxNode::shouldSave(const MPlug &, bool &) { return MStatus::kUnknownParameter; }
MPxNode::Type MPxNode::type() const { return kDependNode; }
bool MPxNode::isAbstractClass() const { return false; }

MObject MPxNode::thisMObject() const {
  return instance_ != nullptr ? instance_->object() : MObject::kNullObj;
}

// All checks come before the first write, so a refused call leaves both the type and the attribute
// as they were.
MStatus MPxNode::addAttribute(const MObject &attributeObject) {
  NodeType *type = host::typeBeingInitialised();
  Attribute *attribute = Attribute::fromObject(attributeObject);
  // The fault lookup comes before the null check, so an object that is no attribute is looked up
  // under an empty name.
  if (MStatus fault = host::internal::faultFor(HostCall::AddAttribute,
                                               attribute ? attribute->name : std::string());
      !fault)
    return fault;
  // A type is set only on the thread that is running its initialize through registerNodeType, so a
  // call from elsewhere ends here.
  if (type == nullptr)
    return MStatus::kFailure;
  // Children come in with their parent and cannot be added alone. A type already set means the
  // attribute was added before, to this type or another.
  if (attribute == nullptr || attribute->parent != nullptr || attribute->type != nullptr)
    return MStatus::kInvalidParameter;
  // findAttribute compares both long and short names, of parents and children alike, so a new
  // short name may not equal an existing long name either.
  auto clashes = [type](const std::string &name) { return type->findAttribute(name) != nullptr; };
  if (clashes(attribute->name) || clashes(attribute->shortName))
    return MStatus::kInvalidParameter;
  for (const Attribute *child : attribute->children)
    if (clashes(child->name) || clashes(child->shortName))
      return MStatus::kInvalidParameter;

  // The slot is the index into attributes, affects and computed, and into each node's slots. It
  // must be read before the push_back below: the third attribute added gets slot 2.
  attribute->slot = static_cast<int>(type->attributes.size());
  attribute->type = type;
  attribute->floatOffset = floatOffsetOf(*attribute);
  attribute->handleAttribute = handleAttributeOf(*attribute);
  // Under the registry's lock (registerNodeType runs initialize under it), as the refresh of
  // uncheckedType after faults are injected or cleared is.
  const NodeType *unchecked = host::internal::faultsArmed.load() ? nullptr : type;
  attribute->uncheckedType.store(unchecked, std::memory_order_relaxed);
  // Children share the parent's slot and are not listed in attributes themselves, so whatever an
  // access reads from an attribute has to be set on them here.
  for (Attribute *child : attribute->children) {
    child->slot = attribute->slot;
    child->type = type;
    child->floatOffset = floatOffsetOf(*child);
    child->handleAttribute = handleAttributeOf(*child);
    child->uncheckedType.store(unchecked, std::memory_order_relaxed);
  }
  // These three vectors grow together, because a slot number indexes all of them.
  type->attributes.push_back(attribute);
  type->affects.emplace_back();
  type->computed.push_back(0);
  return MStatus::kSuccess;
}

MStatus MPxNode::attributeAffects(const MObject &whenChanges, const MObject &isAffected) {
  NodeType *type = host::typeBeingInitialised();
  const Attribute *source = Attribute::fromObject(whenChanges);
  const Attribute *target = Attribute::fromObject(isAffected);
  if (MStatus fault = host::internal::faultFor(HostCall::AttributeAffects,
                                               source ? source->name : std::string());
      !fault)
    return fault;
  if (type == nullptr)
    return MStatus::kFailure;
  // Only addAttribute sets the type, so both attributes must have been added to this type before
  // they are related.
  if (source == nullptr || target == nullptr || source->type != type || target->type != type)
    return MStatus::kInvalidParameter;
  // A child has its parent's slot, so naming a child relates the whole parent value.
  const int from = source->slot;
  const int to = target->slot;
  // Node's constructor copies this flag into the slot, which then starts out dirty. Without it
  // evaluateDirty would only mark the slot clean and never call compute.
  type->computed[static_cast<std::size_t>(to)] = 1;
  std::vector<int> &affected = type->affects[static_cast<std::size_t>(from)];
  // A slot is not listed as affecting itself, as two children of one parent would make it, and a
  // relation declared twice is stored once. Both cases still succeed.
  if (from != to && std::find(affected.begin(), affected.end(), to) == affected.end())
    affected.push_back(to);
  return MStatus::kSuccess;
}
