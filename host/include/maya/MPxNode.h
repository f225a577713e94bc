// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MPXNODE_H
#define MAYA_MPXNODE_H

// MPxNode of the host API: the base class of a module's node types.

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

class MDataBlock;
class MDataHandle;
class MPlug;

namespace host {
class Node;
}

/// Makes a new node of a user-defined type; null when it cannot.
typedef void *(*MCreatorFunction)();
/// Builds the attributes of a user-defined node type, once, when the type is registered.
typedef MStatus (*MInitializeFunction)();

/// Base class of user-defined dependency-graph nodes. The virtual operations are declared in the
/// host's vtable order; a module compiled against this header depends on it.
class OPENMAYA_EXPORT MPxNode {
public:
  enum Type { kDependNode = 0, kLocatorNode = 1, kDeformerNode = 2, kLast = 3 };

  MPxNode();
  virtual ~MPxNode();
  virtual void postConstructor();
  /// Computes the plug's value into the data block. The default answers kUnknownParameter.
  virtual MStatus compute(const MPlug &plug, MDataBlock &dataBlock);
  virtual bool getInternalValue(const MPlug &plug, MDataHandle &handle);
  virtual bool setInternalValue(const MPlug &plug, const MDataHandle &handle);
  virtual void copyInternalData(MPxNode *source);
  virtual MStatus legalConnection(const MPlug &plug, const MPlug &otherPlug, bool asSource,
                                  bool &isLegal) const;
  virtual MStatus legalDisconnection(const MPlug &plug, const MPlug &otherPlug, bool asSource,
                                     bool &isLegal) const;
  virtual MStatus connectionMade(const MPlug &plug, const MPlug &otherPlug, bool asSource);
  virtual MStatus connectionBroken(const MPlug &plug, const MPlug &otherPlug, bool asSource);
  virtual MStatus shouldSave(const MPlug &plug, bool &isSaving);
  virtual Type type() const;
  virtual bool isAbstractClass() const;

  MObject thisMObject() const;

  /// Adds an attribute to the node type being initialised.
  static MStatus addAttribute(const MObject &attribute);
  /// Declares, for the node type being initialised, that a change of one attribute affects another.
  static MStatus attributeAffects(const MObject &whenChanges, const MObject &isAffected);

private:
  friend class host::Node;
  MPxNode(const MPxNode &);
  MPxNode &operator=(const MPxNode &);

  host::Node *instance_;
};

#endif
