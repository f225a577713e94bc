// SPDX-License-Identifier: Apache-2.0
#include <host/Attribute.h>
#include <host/Node.h>
#include <maya/MDataHandle.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

using host::Attribute;
using host::Node;
using host::Slot;
using host::Value;
using host::ValueKind;

// A handle holds the slot of its attribute's value (a child's is its parent's), so reading is a
// load from it and writing a store followed by the owner's dirty propagation. Its attribute is
// Attribute::handleAttribute: the shape of a top-level attribute's value rides in its low bits, for
// the inline readers of MDataHandle.h, which read a slot's Value at fixed offsets.

static_assert(offsetof(Value, boolean) == 0 && offsetof(Value, scalar) == 4 &&
                  offsetof(Value, pair) == 8 && offsetof(Value, vector) == 16,
              "MDataHandle.h's inline readers read a Value at these offsets");
static_assert(offsetof(Slot, value) == 0, "a handle's slot is its value");

namespace {

const Attribute &attributeOf(const void *attribute) {
  const std::uintptr_t shape = reinterpret_cast<std::uintptr_t>(attribute) & 7u;
  return *reinterpret_cast<const Attribute *>(static_cast<const char *>(attribute) - shape);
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

MDataHandle::MDataHandle(void *hostNode, const void *hostAttribute)
    : slot_(nullptr), attribute_(hostAttribute) {
  if (hostNode != nullptr && hostAttribute != nullptr) {
    const Attribute &attribute = attributeOf(hostAttribute);
    slot_ = &static_cast<Node *>(hostNode)->slot(attribute.slot);
    attribute_ = attribute.handleAttribute;
  }
}

bool MDataHandle::isNull() const { return slot_ == nullptr; }

MObject MDataHandle::attribute() const {
  return slot_ ? attributeOf(attribute_).object() : MObject::kNullObj;
}

// The inline readers, emitted here too: the library exports them for modules built when they were
// out of line.
__attribute__((used)) static bool (MDataHandle::*const keptAsBool)() const = &MDataHandle::asBool;
__attribute__((used)) static float (MDataHandle::*const keptAsFloat)() const =
    &MDataHandle::asFloat;
__attribute__((used)) static float2 &(MDataHandle::*const keptAsFloat2)() = &MDataHandle::asFloat2;
__attribute__((used)) static MFloatVector &(MDataHandle::*const keptAsFloatVector)() =
    &MDataHandle::asFloatVector;

float MDataHandle::readFloat(MDataHandle handle) {
  if (handle.slot_ == nullptr)
    return 0.0f;
  const int offset = attributeOf(handle.attribute_).floatOffset;
  const Value &value = slotOf(handle.slot_).value;
  if (offset < 0)
    return value.boolean ? 1.0f : 0.0f;
  float stored;
  std::memcpy(&stored, reinterpret_cast<const char *>(&value) + offset, sizeof stored);
  return stored;
}

bool MDataHandle::readBool(MDataHandle handle) {
  if (handle.slot_ == nullptr)
    return false;
  if (attributeOf(handle.attribute_).floatOffset < 0)
    return slotOf(handle.slot_).value.boolean;
  return readFloat(handle) != 0.0f;
}

float2 &MDataHandle::readFloat2(MDataHandle handle) {
  if (handle.slot_ == nullptr)
    return nullPair;
  return slotOf(handle.slot_).value.pair;
}

MFloatVector &MDataHandle::readFloatVector(MDataHandle handle) {
  if (handle.slot_ == nullptr)
    return nullVector;
  return slotOf(handle.slot_).value.vector;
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
