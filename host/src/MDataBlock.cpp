#include "HostInternal.h"

#include <host/Node.h>
#include <host/NodeType.h>
#include <maya/MDataBlock.h>

using host::Attribute;
using host::HostCall;
using host::Node;
using host::internal::setStatus;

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

} // namespace

MDataBlock::MDataBlock(void *hostNode) : node_(hostNode) {}

MDataHandle MDataBlock::handleOn(void *node, const void *attribute) {
  MDataHandle handle;
  handle.slot_ = &static_cast<Node *>(node)->slot(static_cast<const Attribute *>(attribute)->slot);
  handle.attribute_ = attribute;
  return handle;
}

MDataHandle MDataBlock::inputValue(const MObject &attributeObject, MStatus *status) {
  Node &node = *static_cast<Node *>(node_);
  const Attribute *attribute = resolve(node, attributeObject, status);
  if (attribute == nullptr)
    return MDataHandle();
  if (MStatus fault = host::internal::faultFor(HostCall::InputValue, node, *attribute); !fault) {
    setStatus(status, fault);
    return MDataHandle();
  }
  node.evaluate(*attribute, status);
  return handleOn(&node, attribute);
}

MDataHandle MDataBlock::inputValue(const MPlug &plug, MStatus *status) {
  return inputValue(plug.attribute(), status);
}

MDataHandle MDataBlock::outputValue(const MObject &attributeObject, MStatus *status) {
  Node &node = *static_cast<Node *>(node_);
  const Attribute *attribute = resolve(node, attributeObject, status);
  if (attribute == nullptr)
    return MDataHandle();
  if (MStatus fault = host::internal::faultFor(HostCall::OutputValue, node, *attribute); !fault) {
    setStatus(status, fault);
    return MDataHandle();
  }
  setStatus(status, MStatus::kSuccess);
  return handleOn(&node, attribute);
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
