// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <host/Node.h>
#include <host/NodeType.h>
#include <maya/MDataBlock.h>

using host::Attribute;
using host::HostCall;
using host::Node;
using host::Slot;
using host::internal::setStatus;

// inputValue and outputValue run several times in every compute: their common case (an attribute
// of this node, no fault armed, a clean value) touches nothing but the slot, and everything else
// is in out-of-line functions that the fast path reaches by a tail call.

namespace {

/// The attribute behind an object, if it belongs to the node; sets *status otherwise.
const Attribute *resolve(const Node &node, const MObject &object, MStatus *status) {
  const Attribute *attribute = Attribute::fromObject(object);
  if (attribute == nullptr || !node.has(*attribute)) {
    setStatus(status, MStatus::kInvalidParameter);
    return nullptr;
  }
  return attribute;
}

/// Whether the fast path applies: the object is an attribute of the node, and no fault is armed
/// (both in one comparison: uncheckedType is the attribute's type only then).
bool plainAccess(const Node &node, const MObject &object) {
  // An object of the attribute kind is never null (MObject gives a null one the null kind).
  return object.hostKind() == Attribute::kObjectKind &&
         static_cast<const Attribute *>(object.hostData())
                 ->uncheckedType.load(std::memory_order_relaxed) == &node.type();
}

} // namespace

MDataBlock::MDataBlock(void *hostNode) : node_(hostNode) {}

/// inputValue's general case: checks, faults and evaluation.
HOST_COLD static MDataHandle evaluatedInput(void *hostNode, const MObject &attributeObject,
                                            MStatus *status) {
  Node &node = *static_cast<Node *>(hostNode);
  const Attribute *attribute = resolve(node, attributeObject, status);
  if (attribute == nullptr)
    return MDataHandle();
  if (MStatus fault = host::internal::faultFor(HostCall::InputValue, node, *attribute); !fault) {
    setStatus(status, fault);
    return MDataHandle();
  }
  node.evaluate(*attribute, status);
  return MDataHandle(&node, attribute);
}

MDataHandle MDataBlock::inputValue(const MObject &attributeObject, MStatus *status) {
  Node &node = *static_cast<Node *>(node_);
  if (!plainAccess(node, attributeObject))
    return evaluatedInput(node_, attributeObject, status);
  const Attribute *attribute = static_cast<const Attribute *>(attributeObject.hostData());
  Slot &slot = node.slot(attribute->slot);
  if (slot.dirty && !slot.evaluating)
    return host::internal::pulledInput(node, slot, *attribute, status);
  setStatus(status, MStatus::kSuccess);
  MDataHandle handle;
  handle.slot_ = &slot;
  handle.attribute_ = attribute->handleAttribute;
  return handle;
}

MDataHandle MDataBlock::inputValue(const MPlug &plug, MStatus *status) {
  return inputValue(plug.attribute(), status);
}

/// outputValue's general case: checks and faults.
HOST_COLD static MDataHandle checkedOutput(void *hostNode, const MObject &attributeObject,
                                           MStatus *status) {
  Node &node = *static_cast<Node *>(hostNode);
  const Attribute *attribute = resolve(node, attributeObject, status);
  if (attribute == nullptr)
    return MDataHandle();
  if (MStatus fault = host::internal::faultFor(HostCall::OutputValue, node, *attribute); !fault) {
    setStatus(status, fault);
    return MDataHandle();
  }
  setStatus(status, MStatus::kSuccess);
  return MDataHandle(&node, attribute);
}

MDataHandle MDataBlock::outputValue(const MObject &attributeObject, MStatus *status) {
  Node &node = *static_cast<Node *>(node_);
  if (!plainAccess(node, attributeObject))
    return checkedOutput(node_, attributeObject, status);
  const Attribute *attribute = static_cast<const Attribute *>(attributeObject.hostData());
  setStatus(status, MStatus::kSuccess);
  MDataHandle handle;
  handle.slot_ = &node.slot(attribute->slot);
  handle.attribute_ = attribute->handleAttribute;
  return handle;
}

MDataHandle MDataBlock::outputValue(const MPlug &plug, MStatus *status) {
  return outputValue(plug.attribute(), status);
}

MStatus MDataBlock::setClean(const MObject &attributeObject) {
  Node &node = *static_cast<Node *>(node_);
  MStatus status;
  const Attribute *attribute = resolve(node, attributeObject, &status);
  if (attribute != nullptr)
    node.markClean(attribute->slot);
  return status;
}

MStatus MDataBlock::setClean(const MPlug &plug) { return setClean(plug.attribute()); }
