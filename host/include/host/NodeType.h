// SPDX-License-Identifier: Apache-2.0
#pragma once

// A node type as the stand-in host registers it: its description and its attributes.

#include <host/Attribute.h>
#include <maya/MPxNode.h>
#include <maya/MTypeId.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

/// What a node type is registered with.
struct NodeTypeDescription {
  std::string name;
  MTypeId id;
  MCreatorFunction creator = nullptr;
  MInitializeFunction initialize = nullptr;
  int kind = MPxNode::kDependNode;
  std::string classification;
  /// Who registered it (a loaded plug-in), or null for the host's own types.
  const void *owner = nullptr;
};

/// A registered node type: its description and the attribute set its initialize built.
class OPENMAYA_EXPORT NodeType : public NodeTypeDescription {
public:
  explicit NodeType(const NodeTypeDescription &description) : NodeTypeDescription(description) {}

  /// Top-level attributes in the order they were added; index = data-block slot.
  std::vector<Attribute *> attributes;
  /// For each slot, the other slots it affects.
  std::vector<std::vector<int>> affects;
  /// For each slot, whether anything affects it (so a dirty value is computed on demand).
  std::vector<char> computed;
  /// Every attribute made while the type was being initialised.
  std::vector<std::unique_ptr<Attribute>> ownedAttributes;

  /// Nodes of the type that exist or are being made (counted before the creator runs).
  std::atomic<int> liveNodes{0};
  /// Its module is being unloaded: no node of it may be made any more. Under the registry's lock.
  bool closed = false;

  /// The attribute (top-level or child) with this long or short name; null if none.
  Attribute *findAttribute(std::string_view attributeName) const;
};

} // namespace host
