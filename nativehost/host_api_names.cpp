// SPDX-License-Identifier: Apache-2.0
// Uses every function and static member that host/include/maya declares for modules, so that the
// host API's native-ABI (MSVC) names can be read off this object's undefined symbols (llvm-nm)
// and the import libraries of Foundation.dll and OpenMaya.dll generated from them
// (cmake/NativeImportLibrary.cmake). Built at -O0, so inline members are called through the
// import table too, as a module built without inlining would. Never linked or run.
//
// A declaration added to a header belongs here too; one left out only shows as a link error in
// the module that first uses it.

#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFloatVector.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnNumericData.h>
#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>

#include <new>

namespace {

/// A node class, so that MPxNode's constructor, destructor and virtual functions are referenced.
class Node : public MPxNode {};

void *create() { return 0; }
MStatus initialise() { return MStatus(); }

} // namespace

void referenceFoundation(void *at, const char *text) {
  MString *s = new (at) MString();
  new (at) MString(text);
  new (at) MString(*s);
  *s = *s;
  *s += *s;
  s->asChar();
  s->length();
  (void)(*s == *s);
  (void)(*s == text);
  (void)(*s != *s);
  (void)(*s != text);
  s->MString::~MString();

  MStatus *st = new (at) MStatus();
  new (at) MStatus(MStatus::kFailure);
  (void)(*st == *st);
  (void)(*st == MStatus::kFailure);
  (void)(*st != *st);
  (void)(*st != MStatus::kFailure);
  (void)static_cast<bool>(*st);
  st->error();
  st->statusCode();
  st->clear();
  st->errorString();
  st->perror(text);
  st->perror(*s);

  MObject *o = new (at) MObject();
  new (at) MObject(at, 1);
  o->isNull();
  (void)(*o == *o);
  (void)(*o != *o);
  o->hostData();
  o->hostKind();
  (void)MObject::kNullObj.isNull();

  MTypeId *id = new (at) MTypeId();
  new (at) MTypeId(1u);
  id->id();
  (void)(*id == *id);
  (void)(*id != *id);

  MFloatVector *v = new (at) MFloatVector();
  new (at) MFloatVector(1.0f, 2.0f, 3.0f);
  (void)(*v)[0u];
  (void)(*static_cast<const MFloatVector *>(v))[0u];
  (void)(*v == *v);
  (void)(*v != *v);
}

void referenceOpenMaya(void *at, const MObject &object, const MString &name, MStatus *status) {
  MDataBlock *block = new (at) MDataBlock(at);
  MPlug plug;
  block->inputValue(object, status);
  block->inputValue(plug, status);
  block->outputValue(object, status);
  block->outputValue(plug, status);
  block->setClean(object);
  block->setClean(plug);

  MDataHandle *handle = new (at) MDataHandle();
  new (at) MDataHandle(at, at);
  handle->isNull();
  handle->attribute();
  handle->asBool();
  handle->asFloat();
  handle->asFloat2();
  handle->asFloatVector();
  MDataHandle::readBool(*handle);
  MDataHandle::readFloat(*handle);
  MDataHandle::readFloat2(*handle);
  MDataHandle::readFloatVector(*handle);
  handle->set(true);
  handle->set(1.0f);
  handle->set(1.0f, 2.0f);
  handle->set(1.0f, 2.0f, 3.0f);
  handle->set(MFloatVector());
  handle->setClean();

  new (at) MPlug(object, object);
  plug.isNull(status);
  plug.node(status);
  plug.attribute(status);
  plug.name(status);
  plug.isChild(status);
  plug.isCompound(status);
  plug.numChildren(status);
  plug.parent(status);
  plug.child(0u, status);
  (void)(plug == plug);
  (void)(plug != plug);
  (void)(plug == object);
  (void)(plug != object);

  MFnAttribute *attribute = new (at) MFnAttribute();
  new (at) MFnAttribute(object, status);
  attribute->setObject(object);
  attribute->object(status);
  attribute->name(status);
  attribute->shortName(status);
  attribute->isReadable(status);
  attribute->isWritable(status);
  attribute->isStorable(status);
  attribute->isHidden(status);
  attribute->isRenderSource(status);
  attribute->setReadable(true);
  attribute->setWritable(true);
  attribute->setStorable(true);
  attribute->setHidden(true);
  attribute->setRenderSource(true);
  attribute->MFnAttribute::~MFnAttribute();

  MFnNumericAttribute *numeric = new (at) MFnNumericAttribute();
  new (at) MFnNumericAttribute(object, status);
  numeric->create(name, name, MFnNumericData::kFloat, 0.0, status);
  numeric->create(name, name, object, object, object, status);
  numeric->createColor(name, name, status);
  numeric->unitType(status);
  numeric->isUsedAsColor(status);
  double value = 0.0;
  numeric->getDefault(value, 0u);
  numeric->MFnNumericAttribute::~MFnNumericAttribute();

  MObject pluginObject;
  MFnPlugin *plugin = new (at) MFnPlugin(pluginObject, "vendor", "1.0", "Any", status);
  const MTypeId id;
  plugin->registerNode(name, id, create, initialise, MPxNode::kDependNode, &name);
  plugin->deregisterNode(id);
  plugin->vendor(status);
  plugin->version(status);
  plugin->apiVersion(status);
  plugin->MFnPlugin::~MFnPlugin();

  Node *node = new (at) Node();
  MDataHandle data;
  MDataBlock dataBlock(at);
  bool flag = false;
  node->MPxNode::postConstructor();
  node->MPxNode::compute(plug, dataBlock);
  node->MPxNode::getInternalValue(plug, data);
  node->MPxNode::setInternalValue(plug, data);
  node->MPxNode::copyInternalData(node);
  node->MPxNode::legalConnection(plug, plug, true, flag);
  node->MPxNode::legalDisconnection(plug, plug, true, flag);
  node->MPxNode::connectionMade(plug, plug, true);
  node->MPxNode::connectionBroken(plug, plug, true);
  node->MPxNode::shouldSave(plug, flag);
  node->MPxNode::type();
  node->MPxNode::isAbstractClass();
  node->thisMObject();
  MPxNode::addAttribute(object);
  MPxNode::attributeAffects(object, object);
  node->MPxNode::~MPxNode();
}
