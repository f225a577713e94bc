#include <host/Attribute.h>
#include <host/Node.h>
#include <maya/MDataHandle.h>

using host::Attribute;
using host::Node;
using host::Value;
using host::ValueKind;

namespace {

const Attribute &attributeOf(const void *attribute) {
  return *static_cast<const Attribute *>(attribute);
}

Value &valueOf(void *node, const Attribute &attribute) {
  return static_cast<Node *>(node)->slot(attribute.slot).value;
}

/// Storage for reads and writes through a null handle.
thread_local float2 nullPair;
thread_local MFloatVector nullVector;

} // namespace

MDataHandle::MDataHandle() : node_(nullptr), attribute_(nullptr) {}

MDataHandle::MDataHandle(void *hostNode, const void *hostAttribute)
    : node_(hostNode), attribute_(hostAttribute) {}

bool MDataHandle::isNull() const { return node_ == nullptr; }

MObject MDataHandle::attribute() const {
  return node_ ? attributeOf(attribute_).object() : MObject::kNullObj;
}

float MDataHandle::asFloat() const {
  if (node_ == nullptr)
    return 0.0f;
  const Attribute &attribute = attributeOf(attribute_);
  const Value &value = valueOf(node_, attribute);
  if (attribute.parent != nullptr)
    return value.component(attribute.component, attribute.parent->kind);
  switch (attribute.kind) {
  case ValueKind::Boolean:
    return value.boolean ? 1.0f : 0.0f;
  case ValueKind::Float:
    return value.scalar;
  case ValueKind::Float2:
    return value.pair[0];
  case ValueKind::Float3:
    return value.vector.x;
  }
  return 0.0f;
}

bool MDataHandle::asBool() const {
  if (node_ == nullptr)
    return false;
  const Attribute &attribute = attributeOf(attribute_);
  if (attribute.kind == ValueKind::Boolean && attribute.parent == nullptr)
    return valueOf(node_, attribute).boolean;
  return asFloat() != 0.0f;
}

float2 &MDataHandle::asFloat2() {
  if (node_ == nullptr)
    return nullPair;
  return valueOf(node_, attributeOf(attribute_).topLevel()).pair;
}

MFloatVector &MDataHandle::asFloatVector() {
  if (node_ == nullptr)
    return nullVector;
  return valueOf(node_, attributeOf(attribute_).topLevel()).vector;
}

void MDataHandle::set(bool value) {
  if (node_ == nullptr)
    return;
  const Attribute &attribute = attributeOf(attribute_);
  if (attribute.kind == ValueKind::Boolean && attribute.parent == nullptr) {
    valueOf(node_, attribute).boolean = value;
    static_cast<Node *>(node_)->propagateDirty(attribute.slot);
  } else {
    set(value ? 1.0f : 0.0f);
  }
}

void MDataHandle::set(float value) {
  if (node_ == nullptr)
    return;
  const Attribute &attribute = attributeOf(attribute_);
  Value &stored = valueOf(node_, attribute);
  if (attribute.parent != nullptr)
    stored.component(attribute.component, attribute.parent->kind) = value;
  else if (attribute.kind == ValueKind::Boolean)
    stored.boolean = value != 0.0f;
  else
    stored.scalar = value;
  static_cast<Node *>(node_)->propagateDirty(attribute.slot);
}

void MDataHandle::set(float a, float b) {
  if (node_ == nullptr)
    return;
  const Attribute &attribute = attributeOf(attribute_).topLevel();
  Value &stored = valueOf(node_, attribute);
  stored.pair[0] = a;
  stored.pair[1] = b;
  static_cast<Node *>(node_)->propagateDirty(attribute.slot);
}

void MDataHandle::set(float a, float b, float c) { set(MFloatVector(a, b, c)); }

void MDataHandle::set(const MFloatVector &value) {
  if (node_ == nullptr)
    return;
  const Attribute &attribute = attributeOf(attribute_).topLevel();
  valueOf(node_, attribute).vector = value;
  static_cast<Node *>(node_)->propagateDirty(attribute.slot);
}

void MDataHandle::setClean() {
  if (node_ != nullptr)
    static_cast<Node *>(node_)->markClean(attributeOf(attribute_).slot);
}
