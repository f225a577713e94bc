// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <maya/MFnNumericAttribute.h>

#include <cstring>

using host::Attribute;
using host::HostCall;
using host::ValueKind;
using host::internal::setStatus;

namespace {

// Both names are required; an attribute with only a long or only a short name is refused by the
// three creating methods.
bool validNames(const MString &fullName, const MString &briefName) {
  return fullName.length() > 0 && briefName.length() > 0;
}

/// A numeric child that may still be put into a compound.
Attribute *freeScalarChild(const MObject &object) {
  Attribute *attribute = Attribute::fromObject(object);
  // A child with a parent would end up in two compounds. One with a type has already been added to
  // a node type, and its slot and float offset were set as for a top-level attribute, so it can no
  // longer become a component.
  if (attribute == nullptr || attribute->kind != ValueKind::Float || attribute->parent != nullptr ||
      attribute->type != nullptr)
    return nullptr;
  return attribute;
}

} // namespace

MFnNumericAttribute::MFnNumericAttribute() = default;

MFnNumericAttribute::MFnNumericAttribute(const MObject &attribute, MStatus *status)
    : MFnAttribute(attribute, status) {}

MFnNumericAttribute::~MFnNumericAttribute() = default;

MObject MFnNumericAttribute::create(const MString &fullName, const MString &briefName,
                                    MFnNumericData::Type type, double defaultValue,
                                    MStatus *status) {
  // Clearing first means that a failed create leaves the function set empty instead of still
  // pointing at an earlier attribute.
  object_ = MObject::kNullObj;
  // The fault lookup comes before the argument checks, so its status wins even when the names or
  // the type are invalid too.
  if (MStatus fault = host::internal::faultFor(HostCall::CreateNumeric, fullName.asChar());
      !fault) {
    setStatus(status, fault);
    return MObject::kNullObj;
  }
  if (!validNames(fullName, briefName) ||
      (type != MFnNumericData::kBoolean && type != MFnNumericData::kFloat)) {
    setStatus(status, MStatus::kInvalidParameter);
    return MObject::kNullObj;
  }
  auto attribute = std::make_unique<Attribute>();
  attribute->name = fullName.asChar();
  attribute->shortName = briefName.asChar();
  attribute->numericType = type;
  if (type == MFnNumericData::kBoolean) {
    attribute->kind = ValueKind::Boolean;
    // Any nonzero default counts as true, so 0.5 gives true and only 0.0 gives false.
    attribute->defaultValue.boolean = defaultValue != 0.0;
  } else {
    attribute->kind = ValueKind::Float;
    attribute->defaultValue.scalar = static_cast<float>(defaultValue);
  }
  // Ownership moves to adoptAttribute here. The local pointer is empty afterwards, so the object
  // is taken from the returned pointer.
  object_ = host::internal::adoptAttribute(std::move(attribute))->object();
  setStatus(status, MStatus::kSuccess);
  return object_;
}

MObject MFnNumericAttribute::create(const MString &fullName, const MString &briefName,
                                    const MObject &child1, const MObject &child2,
                                    const MObject &child3, MStatus *status) {
  object_ = MObject::kNullObj;
  if (MStatus fault = host::internal::faultFor(HostCall::CreateNumeric, fullName.asChar());
      !fault) {
    setStatus(status, fault);
    return MObject::kNullObj;
  }
  // A null third object asks for a two-component compound, while one that is given but unsuitable
  // becomes a null pointer with a count of 3 and is rejected below.
  Attribute *children[3] = {freeScalarChild(child1), freeScalarChild(child2),
                            child3.isNull() ? nullptr : freeScalarChild(child3)};
  const int count = child3.isNull() ? 2 : 3;
  // The same child may not fill two components, as it has just one parent and one component index.
  // With two children the third entry is null, so comparing it with a valid second child passes,
  // and the first-to-third comparison is skipped.
  bool distinct = children[0] != children[1] && children[1] != children[2] &&
                  (count == 2 || children[0] != children[2]);
  if (!validNames(fullName, briefName) || children[0] == nullptr || children[1] == nullptr ||
      (count == 3 && children[2] == nullptr) || !distinct) {
    setStatus(status, MStatus::kInvalidParameter);
    return MObject::kNullObj;
  }
  // The checks above finish before any child is touched, so a refused call leaves the children
  // free for another compound.
  auto compound = std::make_unique<Attribute>();
  compound->name = fullName.asChar();
  compound->shortName = briefName.asChar();
  compound->kind = count == 2 ? ValueKind::Float2 : ValueKind::Float3;
  compound->numericType = count == 2 ? MFnNumericData::k2Float : MFnNumericData::k3Float;
  Attribute *parent = host::internal::adoptAttribute(std::move(compound));
  // Argument order becomes component order. Children with defaults 0.1, 0.2 and 0.3 get components
  // 0, 1 and 2, and the compound's default becomes those three values in that order.
  for (int i = 0; i < count; ++i) {
    children[i]->parent = parent;
    children[i]->component = i;
    parent->children.push_back(children[i]);
    // The kind has to be set before this, since component() uses it to choose the storage. The
    // value is copied, and getDefault on the compound reads this copy.
    parent->defaultValue.component(i, parent->kind) = children[i]->defaultValue.scalar;
  }
  object_ = parent->object();
  setStatus(status, MStatus::kSuccess);
  return object_;
}

// Unlike the compound create, this makes its own three children. The names "color" and "c" yield
// colorR, colorG and colorB with the short names cr, cg and cb.
MObject MFnNumericAttribute::createColor(const MString &fullName, const MString &briefName,
                                         MStatus *status) {
  object_ = MObject::kNullObj;
  if (MStatus fault = host::internal::faultFor(HostCall::CreateColor, fullName.asChar()); !fault) {
    setStatus(status, fault);
    return MObject::kNullObj;
  }
  if (!validNames(fullName, briefName)) {
    setStatus(status, MStatus::kInvalidParameter);
    return MObject::kNullObj;
  }
  auto colour = std::make_unique<Attribute>();
  colour->name = fullName.asChar();
  colour->shortName = briefName.asChar();
  colour->kind = ValueKind::Float3;
  colour->numericType = MFnNumericData::k3Float;
  colour->usedAsColor = true;
  // The parent is adopted before the loop because each child needs its final address for the
  // parent link and its names for building its own.
  Attribute *parent = host::internal::adoptAttribute(std::move(colour));
  static const char *const longSuffix[3] = {"R", "G", "B"};
  static const char *const shortSuffix[3] = {"r", "g", "b"};
  for (int i = 0; i < 3; ++i) {
    auto child = std::make_unique<Attribute>();
    child->name = parent->name + longSuffix[i];
    child->shortName = parent->shortName + shortSuffix[i];
    child->kind = ValueKind::Float;
    child->numericType = MFnNumericData::kFloat;
    child->parent = parent;
    child->component = i;
    // The child list holds plain pointers; ownership of each child has gone to adoptAttribute.
    parent->children.push_back(host::internal::adoptAttribute(std::move(child)));
  }
  object_ = parent->object();
  setStatus(status, MStatus::kSuccess);
  return object_;
}

MFnNumericData::Type MFnNumericAttribute::unitType(MStatus *status) const {
  const Attribute *attribute = Attribute::fromObject(object_);
  setStatus(status, attribute ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return attribute ? attribute->numericType : MFnNumericData::kInvalid;
}

bool MFnNumericAttribute::isUsedAsColor(MStatus *status) const {
  const Attribute *attribute = Attribute::fromObject(object_);
  setStatus(status, attribute ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return attribute ? attribute->usedAsColor : false;
}

// On failure the output value is left untouched. The component index matters only for compounds
// and is ignored for Boolean and Float attributes.
MStatus MFnNumericAttribute::getDefault(double &value, unsigned int component) const {
  const Attribute *attribute = Attribute::fromObject(object_);
  if (attribute == nullptr)
    return MStatus::kInvalidParameter;
  switch (attribute->kind) {
  case ValueKind::Boolean:
    value = attribute->defaultValue.boolean ? 1.0 : 0.0;
    return MStatus::kSuccess;
  case ValueKind::Float:
    value = attribute->defaultValue.scalar;
    return MStatus::kSuccess;
  case ValueKind::Float2:
  case ValueKind::Float3:
    // The bound is the real number of children, so index 2 is valid for a Float3 but refused for a
    // Float2.
    if (component >= attribute->children.size())
      return MStatus::kInvalidParameter;
    value = attribute->defaultValue.component(static_cast<int>(component), attribute->kind);
    return MStatus::kSuccess;
  }
  return MStatus::kInvalidParameter;
}
