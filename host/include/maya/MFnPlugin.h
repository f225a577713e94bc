// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MFNPLUGIN_H
#define MAYA_MFNPLUGIN_H

// MFnPlugin of the host API: what a module's entry points register with.

#include <maya/MObject.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

/// Function set on the plug-in object that the host passes to a module's entry points: records
/// the vendor and version texts and registers and removes the module's node types.
class OPENMAYA_EXPORT MFnPlugin {
public:
  MFnPlugin(MObject &plugin, const char *vendor = "Unknown", const char *version = "Unknown",
            const char *requiredApiVersion = "Any", MStatus *status = 0);
  virtual ~MFnPlugin();

  /// Registers a node type and runs its initialize. Fails, changing nothing, when the name or the
  /// id is already registered or initialize fails; the host's status log says why.
  MStatus registerNode(const MString &typeName, const MTypeId &typeId,
                       MCreatorFunction creatorFunction, MInitializeFunction initFunction,
                       MPxNode::Type type = MPxNode::kDependNode,
                       const MString *classification = 0);
  /// Removes a node type this module registered; kNotFound when no such type is registered.
  MStatus deregisterNode(const MTypeId &typeId);

  MString vendor(MStatus *status = 0) const;
  MString version(MStatus *status = 0) const;
  MString apiVersion(MStatus *status = 0) const;

private:
  MFnPlugin(const MFnPlugin &);
  MFnPlugin &operator=(const MFnPlugin &);

  void *plugin_;
};

#endif
