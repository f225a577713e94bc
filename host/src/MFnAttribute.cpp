// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <maya/MFnAttribute.h>

using host::Attribute;
using host::internal::setStatus;

namespace {

// The getter runs only if the object resolves to an attribute. Otherwise the result is false with
// kInvalidParameter, so a caller needs the status to tell a cleared flag from a bad object.
template <typename Get> bool readFlag(const MObject &object, MStatus *status, Get get) {
  const Attribute *attribute = Attribute::fromObject(object);
  setStatus(status, attribute ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return attribute ? get(*attribute) : false;
}

// The setter gets the attribute itself by reference, not a copy, so the change shows through other
// function sets on the same attribute. An object that does not resolve is refused before the
// setter runs.
template <typename Set> MStatus writeFlag(const MObject &object, Set set) {
  Attribute *attribute = Attribute::fromObject(object);
  if (attribute == nullptr)
    return MStatus::kInvalidParameter;
  set(*attribute);
  return MStatus::kSuccess;
}

} // namespace

MFnAttribute::MFnAttribute() = default;

// A failed setObject leaves object_ null, so the function set still exists but its later queries
// report kInvalidParameter.
MFnAttribute::MFnAttribute(const MObject &attribute, MStatus *status) {
  setStatus(status, setObject(attribute));
}

MFnAttribute::~MFnAttribute() = default;

MStatus MFnAttribute::setObject(const MObject &attribute) {
  if (Attribute::fromObject(attribute) == nullptr) {
    // Failure drops the attribute held before, so later calls cannot go on working on the old one
    // by mistake.
    object_ = MObject::kNullObj;
    return MStatus::kInvalidParameter;
  }
  object_ = attribute;
  return MStatus::kSuccess;
}

MObject MFnAttribute::object(MStatus *status) const {
  // A null test is enough here, because setObject stores nothing but objects that resolve to an
  // attribute.
  setStatus(status, object_.isNull() ? MStatus::kInvalidParameter : MStatus::kSuccess);
  return object_;
}

// The attribute is looked up on each call and its name copied into a new string. Without an
// attribute the result is an empty string and kInvalidParameter.
MString MFnAttribute::name(MStatus *status) const {
  const Attribute *attribute = Attribute::fromObject(object_);
  setStatus(status, attribute ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return attribute ? MString(attribute->name.c_str()) : MString();
}

MString MFnAttribute::shortName(MStatus *status) const {
  const Attribute *attribute = Attribute::fromObject(object_);
  setStatus(status, attribute ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return attribute ? MString(attribute->shortName.c_str()) : MString();
}

bool MFnAttribute::isReadable(MStatus *status) const {
  return readFlag(object_, status, [](const Attribute &a) { return a.readable; });
}
bool MFnAttribute::isWritable(MStatus *status) const {
  return readFlag(object_, status, [](const Attribute &a) { return a.writable; });
}
bool MFnAttribute::isStorable(MStatus *status) const {
  return readFlag(object_, status, [](const Attribute &a) { return a.storable; });
}
bool MFnAttribute::isHidden(MStatus *status) const {
  return readFlag(object_, status, [](const Attribute &a) { return a.hidden; });
}
bool MFnAttribute::isRenderSource(MStatus *status) const {
  return readFlag(object_, status, [](const Attribute &a) { return a.renderSource; });
}

// The lambda holds the new state by value, and writeFlag applies it before returning, so a
// following isReadable already sees it.
MStatus MFnAttribute::setReadable(bool state) {
  return writeFlag(object_, [state](Attribute &a) { a.readable = state; });
}
MStatus MFnAttribute::setWritable(bool state) {
  return writeFlag(object_, [state](Attribute &a) { a.writable = state; });
}
MStatus MFnAttribute::setStorable(bool state) {
  return writeFlag(object_, [state](Attribute &a) { a.storable = state; });
}
MStatus MFnAttribute::setHidden(bool state) {
  return writeFlag(object_, [state](Attribute &a) { a.hidden = state; });
}
MStatus MFnAttribute::setRenderSource(bool state) {
  return writeFlag(object_, [state](Attribute &a) { a.renderSource = state; });
}
