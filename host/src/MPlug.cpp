// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <host/Node.h>
#include <maya/MPlug.h>

using host::Attribute;
using host::Node;
using host::internal::setStatus;

namespace {

// Implements a plug as two untyped pointers, one to a node and one to an attribute, that are
// either both set or both null. The constructor establishes that rule, so the queries test
// whichever pointer suits them and then use both. Navigation to a parent or child keeps the node
// and swaps the attribute. Most failures show as a null or empty result with kInvalidParameter in
// the optional status.
const Attribute *attributeOf(const void *attribute) {
  return static_cast<const Attribute *>(attribute);
}

} // namespace

MPlug::MPlug() : node_(nullptr), attribute_(nullptr) {}

MPlug::MPlug(const MObject &node, const MObject &attribute)
    : node_(Node::fromObject(node)), attribute_(Attribute::fromObject(attribute)) {
  // One half without the other would break name(), which checks only the attribute before it uses
  // the node.
  if (node_ == nullptr || attribute_ == nullptr)
    node_ = attribute_ = nullptr;
}

// A null plug is a valid answer here, so the status is a success even then.
bool MPlug::isNull(MStatus *status) const {
  setStatus(status, MStatus::kSuccess);
  return attribute_ == nullptr;
}

MObject MPlug::node(MStatus *status) const {
  setStatus(status, node_ ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return node_ ? static_cast<Node *>(node_)->object() : MObject::kNullObj;
}

MObject MPlug::attribute(MStatus *status) const {
  setStatus(status, attribute_ ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return attribute_ ? attributeOf(attribute_)->object() : MObject::kNullObj;
}

MString MPlug::name(MStatus *status) const {
  setStatus(status, attribute_ ? MStatus::kSuccess : MStatus::kInvalidParameter);
  if (attribute_ == nullptr)
    return MString();
  const std::string full = static_cast<Node *>(node_)->name() + "." + attributeOf(attribute_)->name;
  return MString(full.c_str());
}

bool MPlug::isChild(MStatus *status) const {
  setStatus(status, attribute_ ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return attribute_ != nullptr && attributeOf(attribute_)->parent != nullptr;
}

// The status is the one numChildren sets, so a null plug gives false with kInvalidParameter.
bool MPlug::isCompound(MStatus *status) const { return numChildren(status) > 0; }

unsigned int MPlug::numChildren(MStatus *status) const {
  setStatus(status, attribute_ ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return attribute_ ? static_cast<unsigned int>(attributeOf(attribute_)->children.size()) : 0u;
}

// A top-level attribute has no parent: the result is a null plug with kInvalidParameter, the same
// as for a null plug.
MPlug MPlug::parent(MStatus *status) const {
  const Attribute *parent = attribute_ ? attributeOf(attribute_)->parent : nullptr;
  setStatus(status, parent ? MStatus::kSuccess : MStatus::kInvalidParameter);
  MPlug plug;
  if (parent != nullptr) {
    plug.node_ = node_;
    plug.attribute_ = const_cast<Attribute *>(parent);
  }
  return plug;
}

MPlug MPlug::child(unsigned int index, MStatus *status) const {
  const Attribute *attribute = attributeOf(attribute_);
  // A null plug fails the first test, so children is not touched. With two children, indices 0 and
  // 1 are valid and 2 gives a null plug.
  const bool valid = attribute != nullptr && index < attribute->children.size();
  setStatus(status, valid ? MStatus::kSuccess : MStatus::kInvalidParameter);
  MPlug plug;
  if (valid) {
    plug.node_ = node_;
    plug.attribute_ = attribute->children[index];
  }
  return plug;
}

// Two null plugs compare equal, unlike a null plug and a null object.
bool MPlug::operator==(const MPlug &other) const {
  return node_ == other.node_ && attribute_ == other.attribute_;
}

bool MPlug::operator!=(const MPlug &other) const { return !(*this == other); }

// The comparisons with an attribute, inline, emitted here too: the library exports them for
// modules built when they were out of line.
__attribute__((used)) static bool (MPlug::*const keptEqual)(const MObject &) const =
    &MPlug::operator==;
__attribute__((used)) static bool (MPlug::*const keptNotEqual)(const MObject &) const =
    &MPlug::operator!=;
