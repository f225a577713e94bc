// SPDX-License-Identifier: Apache-2.0
#include <host/Attribute.h>
#include <host/Node.h>
#include <maya/MDataHandle.h>

#include <cstring>

using host::Attribute;
using host::Node;
using host::Slot;
using host::Value;
using host::ValueKind;

// A handle holds the slot of its attribute's value (a child's is its parent's), so reading is a
// load from it and writing a store followed by the owner's dirty propagation.

namespace {

const Attribute &attributeOf(const void *attribute) {
  return *static_cast<const Attribute *>(attribute);
}

Slot &slotOf(void *slot) { return *static_cast<Slot *>(slot); }

// Takes the slot because the owning node is reached through it. A caller stores the new value
// first, so the propagation starts from the updated slot.
void written(Slot &slot) { slot.owner->propagateDirty(slot); }

/// Storage for reads and writes through a null handle.
thread_local float2 nullPair;
thread_local MFloatVector nullVector;

} // namespace

MDataHandle::MDataHandle() : slot_(nullptr), attribute_(nullptr) {}

// With either argument null the slot stays null even if an attribute was given. The other methods
// therefore test slot_, not attribute_, before they dereference anything.
MDataHandle::MDataHandle(void *hostNode, const void *hostAttribute)
    : slot_(nullptr), attribute_(hostAttribute) {
  if (hostNode != nullptr && hostAttribute != nullptr)
    slot_ = &static_cast<Node *>(hostNode)->slot(attributeOf(hostAttribute).slot);
}

bool MDataHandle::isNull() const { return slot_ == nullptr; }

MObject MDataHandle::attribute() const {
  return slot_ ? attributeOf(attribute_).object() : MObject::kNullObj;
}

float MDataHandle::asFloat() const {
  if (slot_ == nullptr)
    return 0.0f;
  const int offset = attributeOf(attribute_).floatOffset;
  const Value &value = slotOf(slot_).value;
  // floatOffsetOf in MPxNode.cpp gives Boolean attributes an offset of -1, so a negative value
  // selects the boolean member instead of a float.
  if (offset < 0)
    return value.boolean ? 1.0f : 0.0f;
  float stored;
  // The offset counts bytes from the start of Value, so one load serves scalars and children
  // alike. Component 2 of a Float3 lies 8 bytes after the vector's x.
  std::memcpy(&stored, reinterpret_cast<const char *>(&value) + offset, sizeof stored);
  return stored;
}

bool MDataHandle::asBool() const {
  if (slot_ == nullptr)
    return false;
  if (attributeOf(attribute_).floatOffset < 0)
    return slotOf(slot_).value.boolean;
  return asFloat() != 0.0f;
}

// The reference points into the slot itself, so a write through it changes the value without
// calling written(). The set overloads do both.
float2 &MDataHandle::asFloat2() {
  if (slot_ == nullptr)
    return nullPair;
  return slotOf(slot_).value.pair;
}

MFloatVector &MDataHandle::asFloatVector() {
  if (slot_ == nullptr)
    return nullVector;
  return slotOf(slot_).value.vector;
}

void MDataHandle::set(bool value) {
  if (slot_ == nullptr)
    return;
  const Attribute &attribute = attributeOf(attribute_);
  // Only a Boolean without a parent is stored directly. In the other cases true becomes 1.0 and
  // false 0.0, and the float overload does its own propagation.
  if (attribute.kind == ValueKind::Boolean && attribute.parent == nullptr) {
    slotOf(slot_).value.boolean = value;
    written(slotOf(slot_));
  } else {
    set(value ? 1.0f : 0.0f);
  }
}

void MDataHandle::set(float value) {
  if (slot_ == nullptr)
    return;
  const Attribute &attribute = attributeOf(attribute_);
  Value &stored = slotOf(slot_).value;
  // The parent test must come first: a child shares its parent's slot, so its place is picked by
  // component and the parent's kind, not by its own kind.
  if (attribute.parent != nullptr)
    stored.component(attribute.component, attribute.parent->kind) = value;
  else if (attribute.kind == ValueKind::Boolean)
    stored.boolean = value != 0.0f;
  else
    stored.scalar = value;
  written(slotOf(slot_));
}

void MDataHandle::set(float a, float b) {
  if (slot_ == nullptr)
    return;
  Slot &slot = slotOf(slot_);
  slot.value.pair[0] = a;
  slot.value.pair[1] = b;
  written(slot);
}

void MDataHandle::set(float a, float b, float c) { set(MFloatVector(a, b, c)); }

void MDataHandle::set(const MFloatVector &value) {
  if (slot_ == nullptr)
    return;
  Slot &slot = slotOf(slot_);
  slot.value.vector = value;
  written(slot);
}

void MDataHandle::setClean() {
  if (slot_ != nullptr)
    slotOf(slot_).owner->markClean(slotOf(slot_));
}
