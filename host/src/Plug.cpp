// SPDX-License-Identifier: Apache-2.0
#include <host/Attribute.h>
#include <host/Node.h>
#include <host/Plug.h>

namespace host {
MPlug Plug::toMPlug() const {
  return isNull() ? MPlug() : MPlug(node_->object(), attribute_->object());
}

namespace {

/// Checks that a value of `kind` may be set on the plug's attribute; returns its slot. A child
/// is writable only if its parent is too.
Slot *settable(Node *node, const Attribute *attribute, ValueKind kind, bool childAllowed) {
  if (node == nullptr || attribute == nullptr || !attribute->writable ||
      !attribute->topLevel().writable)
    return nullptr;
  // A child accepts a single float and nothing else, so setBool and setColor refuse one.
  if (attribute->parent != nullptr && !(childAllowed && kind == ValueKind::Float))
    return nullptr;
  // Setting does not convert between kinds: setFloat refuses a Boolean attribute, although
  // getFloat can read one.
  if (attribute->parent == nullptr && attribute->kind != kind)
    return nullptr;
  Slot &slot = node->slot(attribute->slot);
  // A connected slot takes its value from its source, and the next pull would overwrite anything
  // set here.
  if (slot.source.node != nullptr)
    return nullptr;
  return &slot;
}

MStatus finishSet(Node *node, Slot &slot) {
  // The slot holds the value just written and so is clean; what depends on it is out of date and
  // is dirtied after that.
  node->markClean(slot);
  node->propagateDirty(slot);
  return MStatus::kSuccess;
}

} // namespace

MStatus Plug::setBool(bool value) const {
  Slot *slot = settable(node_, attribute_, ValueKind::Boolean, false);
  if (slot == nullptr)
    return MStatus::kInvalidParameter;
  slot->value.boolean = value;
  return finishSet(node_, *slot);
}

MStatus Plug::setFloat(float value) const {
  Slot *slot = settable(node_, attribute_, ValueKind::Float, true);
  if (slot == nullptr)
    return MStatus::kInvalidParameter;
  // A child changes just its own component in the slot it shares with its parent, yet everything
  // that depends on the parent's value is dirtied.
  if (attribute_->parent != nullptr)
    slot->value.component(attribute_->component, attribute_->parent->kind) = value;
  else
    slot->value.scalar = value;
  return finishSet(node_, *slot);
}

MStatus Plug::setFloat2(float a, float b) const {
  // settable's checks for a pair, which has no parent (so its own writability is the one).
  if (node_ == nullptr || attribute_ == nullptr || attribute_->parent != nullptr ||
      attribute_->kind != ValueKind::Float2 || !attribute_->writable)
    return MStatus::kInvalidParameter;
  Slot &slot = node_->slot(attribute_->slot);
  if (slot.source.node != nullptr)
    return MStatus::kInvalidParameter;
  slot.value.pair[0] = a;
  slot.value.pair[1] = b;
  return finishSet(node_, slot);
}

MStatus Plug::setColor(const MFloatVector &value) const {
  Slot *slot = settable(node_, attribute_, ValueKind::Float3, false);
  if (slot == nullptr)
    return MStatus::kInvalidParameter;
  slot->value.vector = value;
  return finishSet(node_, *slot);
}

bool Plug::getBool(MStatus *status) const {
  if (isNull()) {
    if (status != nullptr)
      *status = MStatus::kInvalidParameter;
    return false;
  }
  // The evaluation comes before the kind is looked at, so that the caller's status is filled in
  // whichever return is taken.
  const Value &value = node_->evaluate(*attribute_, status);
  if (attribute_->parent == nullptr && attribute_->kind == ValueKind::Boolean)
    return value.boolean;
  // Any other kind, and any child, is true when its number is not zero: 0.25 reads as true. The
  // caller's status is not passed on, so the one written above stands.
  return getFloat() != 0.0f;
}

float Plug::getFloat(MStatus *status) const {
  if (isNull()) {
    if (status != nullptr)
      *status = MStatus::kInvalidParameter;
    return 0.0f;
  }
  const Value &value = node_->evaluate(*attribute_, status);
  if (attribute_->parent != nullptr)
    return value.component(attribute_->component, attribute_->parent->kind);
  // A Boolean reads as 1 or 0, and a pair or vector as its first component: a Float2 of 0.3 and
  // 0.7 gives 0.3.
  if (attribute_->kind == ValueKind::Boolean)
    return value.boolean ? 1.0f : 0.0f;
  return attribute_->kind == ValueKind::Float ? value.scalar : value.component(0, attribute_->kind);
}

std::array<float, 2> Plug::getFloat2(MStatus *status) const {
  if (isNull()) {
    if (status != nullptr)
      *status = MStatus::kInvalidParameter;
    return {0.0f, 0.0f};
  }
  // The kind is not checked, so the caller must ask this of a pair. A child plug gives the whole
  // value of its parent, since the two share a slot.
  const Value &value = node_->evaluate(*attribute_, status);
  return {value.pair[0], value.pair[1]};
}

MFloatVector Plug::getColor(MStatus *status) const {
  if (isNull()) {
    if (status != nullptr)
      *status = MStatus::kInvalidParameter;
    return MFloatVector();
  }
  return node_->evaluate(*attribute_, status).vector;
}

MFloatVector Plug::storedColor() const {
  // Reads the slot without evaluating, so no compute runs and the value may be out of date while
  // isDirty is true.
  return isNull() ? MFloatVector() : node_->slot(attribute_->slot).value.vector;
}

std::array<float, 2> Plug::storedFloat2() const {
  if (isNull())
    return {0.0f, 0.0f};
  const Value &value = node_->slot(attribute_->slot).value;
  return {value.pair[0], value.pair[1]};
}

// A null plug counts as not dirty, and a child answers for its parent's slot.
bool Plug::isDirty() const { return !isNull() && node_->slot(attribute_->slot).dirty; }

bool Plug::isConnectedAsDestination() const {
  // Connections are kept per slot, so a child reports its parent's connection.
  return !isNull() && node_->slot(attribute_->slot).source.node != nullptr;
}

} // namespace host
