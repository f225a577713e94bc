// SPDX-License-Identifier: Apache-2.0
#pragma once

// The stand-in host's registry of node types: registering, removing and finding them.

#include <host/NodeType.h>
#include <maya/MStatus.h>

#include <string>
#include <string_view>
#include <vector>

namespace host {

/// Registers a node type and runs its initialize, once. Fails, changing nothing, when the name or
/// id is taken, a function is missing, the kind is not kDependNode or initialize fails; *error
/// then says why in one line.
OPENMAYA_EXPORT MStatus registerNodeType(const NodeTypeDescription &description,
                                         std::string *error = nullptr);
/// Removes a node type. Fails with kNotFound for an unknown id and kFailure while nodes of the
/// type exist.
OPENMAYA_EXPORT MStatus deregisterNodeType(MTypeId id, std::string *error = nullptr);

/// The registered type, or null. The pointer stays valid until the type is deregistered.
OPENMAYA_EXPORT NodeType *findNodeType(std::string_view name);
OPENMAYA_EXPORT NodeType *findNodeType(MTypeId id);
OPENMAYA_EXPORT std::vector<std::string> nodeTypeNames();

/// The type whose initialize is running on this thread, or null.
OPENMAYA_EXPORT NodeType *typeBeingInitialised();

} // namespace host
