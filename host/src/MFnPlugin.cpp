// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <host/NodeTypeRegistry.h>
#include <host/StatusLog.h>
#include <maya/MFnPlugin.h>

#include <algorithm>

using host::internal::PluginRecord;
using host::internal::setStatus;

namespace {

PluginRecord *recordOf(void *plugin) { return static_cast<PluginRecord *>(plugin); }

} // namespace

MFnPlugin::MFnPlugin(MObject &plugin, const char *vendor, const char *version,
                     const char *requiredApiVersion, MStatus *status)
    : plugin_(plugin.hostKind() == PluginRecord::kObjectKind ? plugin.hostData() : nullptr) {
  PluginRecord *record = recordOf(plugin_);
  setStatus(status, record ? MStatus::kSuccess : MStatus::kInvalidParameter);
  // The texts describe the module as loaded; the function set made at unload changes nothing.
  if (record != nullptr && record->initialising) {
    // Null texts become empty strings, since a std::string must not be assigned from a null
    // pointer.
    record->info.vendor = vendor ? vendor : "";
    record->info.version = version ? version : "";
    record->info.requiredApiVersion = requiredApiVersion ? requiredApiVersion : "";
  }
}

MFnPlugin::~MFnPlugin() = default;

MStatus MFnPlugin::registerNode(const MString &typeName, const MTypeId &typeId,
                                MCreatorFunction creatorFunction, MInitializeFunction initFunction,
                                MPxNode::Type type, const MString *classification) {
  PluginRecord *record = recordOf(plugin_);
  if (record == nullptr)
    return MStatus::kInvalidParameter;
  host::NodeTypeDescription description;
  description.name = typeName.asChar();
  description.id = typeId;
  description.creator = creatorFunction;
  description.initialize = initFunction;
  description.kind = type;
  description.classification = classification ? classification->asChar() : "";
  // The owner is what deregisterNode later compares, so that one plug-in cannot remove a node type
  // of another.
  description.owner = record;
  std::string error;
  const MStatus status = host::registerNodeType(description, &error);
  // When the registry refuses, its message is logged under the plug-in's name, its status is
  // returned and the record's list stays as it was.
  if (!status) {
    host::writeStatus(record->info.name + ": " + error);
    return status;
  }
  // The id is listed only after the registry has accepted the type, which keeps the list to types
  // this plug-in really registered.
  record->info.nodeTypes.push_back(typeId);
  return MStatus::kSuccess;
}

MStatus MFnPlugin::deregisterNode(const MTypeId &typeId) {
  PluginRecord *record = recordOf(plugin_);
  if (record == nullptr)
    return MStatus::kInvalidParameter;
  std::string error;
  const host::NodeType *type = host::findNodeType(typeId);
  // Ownership is tested before the registry is changed. An id with no known type passes this test,
  // and deregisterNodeType then decides the status and the error text.
  if (type != nullptr && type->owner != record) {
    host::writeStatus(record->info.name + ": deregisterNode: node type \"" + type->name +
                      "\" belongs to another plug-in");
    return MStatus::kInvalidParameter;
  }
  const MStatus status = host::deregisterNodeType(typeId, &error);
  if (!status) {
    host::writeStatus(record->info.name + ": " + error);
    return status;
  }
  auto &types = record->info.nodeTypes;
  // std::remove only moves the kept ids forward, so erase is needed to shorten the list. This
  // happens after success, so a refused removal keeps the id listed.
  types.erase(std::remove(types.begin(), types.end(), typeId), types.end());
  return MStatus::kSuccess;
}

// The text is the one stored while the plug-in was initialising. Without a record the result is an
// empty string and kInvalidParameter.
MString MFnPlugin::vendor(MStatus *status) const {
  setStatus(status, plugin_ ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return plugin_ ? MString(recordOf(plugin_)->info.vendor.c_str()) : MString();
}

MString MFnPlugin::version(MStatus *status) const {
  setStatus(status, plugin_ ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return plugin_ ? MString(recordOf(plugin_)->info.version.c_str()) : MString();
}

MString MFnPlugin::apiVersion(MStatus *status) const {
  setStatus(status, plugin_ ? MStatus::kSuccess : MStatus::kInvalidParameter);
  return plugin_ ? MString(recordOf(plugin_)->info.requiredApiVersion.c_str()) : MString();
}
