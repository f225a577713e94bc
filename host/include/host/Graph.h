// SPDX-License-Identifier: Apache-2.0
#pragma once

// The stand-in host's dependency graph: nodes, their connections, and evaluation by pull.

#include <host/Node.h>
#include <host/Plug.h>
#include <maya/MStatus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

/// A dependency graph: node instances and the connections between them. One thread at a time may
/// use a graph; separate graphs may be used on separate threads at once.
///
/// Evaluation is by pull: reading a dirty value pulls its connected source or calls its node's
/// compute, which reads its inputs the same way. Each level of that nesting takes stack, so a pull
/// nested more than kMaxEvaluationDepth levels deep is refused (kFailure, the value left as it is,
/// one line in the status log). Pull a long chain in steps (a chain node takes two levels) to
/// evaluate it whole. Marking values dirty after a write needs no nesting and has no such limit.
class OPENMAYA_EXPORT Graph {
public:
  /// The most evaluations that may be nested inside one another.
  static constexpr int kMaxEvaluationDepth = 4096;

  Graph();
  ~Graph();
  Graph(const Graph &) = delete;
  Graph &operator=(const Graph &) = delete;

  /// Makes a node of a registered type through its creator. Null, with *status set and *error
  /// saying why, when the type is unknown or the creator returns null.
  Node *createNode(std::string_view typeName, MStatus *status = nullptr,
                   std::string *error = nullptr);
  /// Disconnects and destroys a node of this graph.
  MStatus deleteNode(Node *node);
  void clear();

  /// Connects a source plug to a destination plug of the same value shape. The destination gets
  /// no other source and becomes dirty; refused for plugs of other graphs, a non-readable source,
  /// a non-writable destination, child plugs, a plug connected to itself, a destination
  /// already connected, or a connection that closes a cycle (the source already depends on the
  /// destination through connections and the affects of node types), which `error` names.
  MStatus connect(const Plug &source, const Plug &destination, std::string *error = nullptr);
  /// Breaks exactly the connection source -> destination of this graph: kInvalidParameter for
  /// null plugs, child plugs or plugs of another graph, kNotFound when those two whole
  /// attributes are not connected. Nothing else changes on failure.
  MStatus disconnect(const Plug &source, const Plug &destination);

  const std::vector<std::unique_ptr<Node>> &nodes() const { return nodes_; }

  /// Changes whenever connections are made or broken.
  std::uint64_t topology() const { return clock_.topology; }
  /// Counts the slots of the graph that went from dirty to clean.
  std::uint64_t cleanings() const { return clock_.cleanings; }
  /// Counts the walks over slots downstream of a write (finding or dirtying them).
  std::uint64_t walks() const { return clock_.walks; }
  /// The counters the graph's nodes share.
  GraphClock &clock() { return clock_; }

private:
  void disconnectAll(Node &node);

  std::vector<std::unique_ptr<Node>> nodes_;
  GraphClock clock_;
  unsigned nameCounter_ = 0;
};

} // namespace host
