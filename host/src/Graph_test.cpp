// SPDX-License-Identifier: Apache-2.0
#include "AllocationCounter.h"
#include "ProbeTextureNode.h"

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <host/StatusLog.h>
#include <maya/MDataBlock.h>
#include <maya/MFnNumericAttribute.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

/// Test node: "input" (a colour that affects itself and "output") and "output" = input * 2.
class DoublerNode : public MPxNode {
public:
  // Answers "output" and declines any other plug with kUnknownParameter. The input is read through
  // the data block, so a dirty or connected "input" is brought up to date first: (1, 2, 3) gives
  // (2, 4, 6).
  MStatus compute(const MPlug &plug, MDataBlock &data) override {
    ++computes;
    // A pull of a dirty "input" arrives here as well, because initialize makes that attribute
    // affect itself. It is counted, then falls into the kUnknownParameter return below, which
    // tells the graph to keep the stored value.
    if (plug == aInput)
      ++inputComputes;
    if (plug != aOutput)
      return MStatus::kUnknownParameter;
    MStatus status;
    const MFloatVector in = data.inputValue(aInput, &status).asFloatVector();
    // Leaving before outputValue and setClean keeps a failed read of the input from marking a
    // stale output as clean.
    if (!status)
      return status;
    MDataHandle out = data.outputValue(aOutput);
    out.asFloatVector() = MFloatVector(in.x * 2, in.y * 2, in.z * 2);
    out.setClean();
    return MStatus::kSuccess;
  }
  static void *creator() { return new DoublerNode(); }
  static MStatus initialize() {
    MFnNumericAttribute numeric;
    aInput = numeric.createColor("input", "in");
    aOutput = numeric.createColor("output", "out");
    // The function set works on the attribute it created last, so this must follow the creation of
    // aOutput and come before any further create call; "input" stays writable.
    numeric.setWritable(false);
    addAttribute(aInput);
    addAttribute(aOutput);
    attributeAffects(aInput, aOutput);
    // The self-affecting input is a computed slot: it starts dirty and, when dirty, goes through
    // compute. The tests need this to show that a set does not dirty the attribute it writes.
    return attributeAffects(aInput, aInput);
  }
  // Filled in by initialize when the type is registered and shared by all nodes of the type;
  // compute compares its plug against these, so registration has to come first.
  static inline MObject aInput;
  static inline MObject aOutput;
  static inline int computes = 0;
  // Runs on across nodes and tests, so a test must take the difference around a pull rather than
  // an absolute count.
  static inline int inputComputes = 0;
};

/// Test node for long chains: "output" = "input" + (1, 0, 0).
class IncrementNode : public MPxNode {
public:
  // Adds one to x alone, so in a chain whose head input is (0, 0, 0) the x of an output equals the
  // number of nodes up to it. The long-chain tests rely on that to check every step.
  MStatus compute(const MPlug &plug, MDataBlock &data) override {
    if (plug != aOutput)
      return MStatus::kUnknownParameter;
    MStatus status;
    const MFloatVector in = data.inputValue(aInput, &status).asFloatVector();
    if (!status)
      return status;
    MDataHandle out = data.outputValue(aOutput);
    out.asFloatVector() = MFloatVector(in.x + 1, in.y, in.z);
    out.setClean();
    return MStatus::kSuccess;
  }
  static void *creator() { return new IncrementNode(); }
  static MStatus initialize() {
    MFnNumericAttribute numeric;
    aInput = numeric.createColor("input", "in");
    aOutput = numeric.createColor("output", "out");
    numeric.setWritable(false);
    addAttribute(aInput);
    addAttribute(aOutput);
    // Unlike in DoublerNode, "input" does not affect itself, so an unconnected input here is a
    // plain stored value that starts clean.
    return attributeAffects(aInput, aOutput);
  }
  static inline MObject aInput;
  static inline MObject aOutput;
};

// Returns a code other than the kInvalidParameter of the registry's own refusals, so a test can
// tell that the status of a failed initialize is handed on unchanged.
MStatus failingInitialize() { return MStatus::kNotImplemented; }

// Gathers a registration in one expression, so a table of cases can vary a single field. The kind
// defaults to a dependency node; only a case about kinds has to pass another.
host::NodeTypeDescription describe(const char *name, unsigned id, MCreatorFunction creator,
                                   MInitializeFunction initialize,
                                   int kind = MPxNode::kDependNode) {
  host::NodeTypeDescription description;
  description.name = name;
  description.id = MTypeId(id);
  description.creator = creator;
  description.initialize = initialize;
  description.kind = kind;
  return description;
}

// Gives each test a fresh, empty graph while the node types stay registered from one test to the
// next. Node names are numbered within a graph, across types, which is why tests can expect names
// such as "doubler1" and "increment3".
class GraphTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(ProbeTextureNode::registerType());
    // SetUp runs before every test, but a second registration under the same name is refused, so
    // the type is registered only when it is not there yet.
    if (host::findNodeType("doubler") == nullptr) {
      ASSERT_TRUE(host::registerNodeType(
          describe("doubler", 0x7F002, &DoublerNode::creator, &DoublerNode::initialize)));
    }
    if (host::findNodeType("increment") == nullptr) {
      ASSERT_TRUE(host::registerNodeType(
          describe("increment", 0x7F003, &IncrementNode::creator, &IncrementNode::initialize)));
    }
  }
  host::Graph graph;
};

TEST_F(GraphTest, PullsConnectedSourcesAndComputesOnlyWhatIsDirty) {
  host::Node *a = graph.createNode("uvTexture");
  host::Node *b = graph.createNode("uvTexture");
  ASSERT_TRUE(graph.connect(a->plug("uvCoord"), b->plug("uvCoord")));
  ASSERT_TRUE(a->plug("uvCoord").setFloat2(0.25f, 0.75f));
  // The counter is static and other tests move it too, so only the difference from this point
  // means anything.
  const int before = ProbeTextureNode::computeCount;
  EXPECT_TRUE(b->plug("outColor").getColor() == ProbeTextureNode::colourAt(0.25f, 0.75f));
  EXPECT_TRUE(b->plug("outColor").getColor() == ProbeTextureNode::colourAt(0.25f, 0.75f));
  EXPECT_EQ(ProbeTextureNode::computeCount - before, 1) << "a clean output is not computed again";
  // Writes one child of a's uvCoord, so v keeps its 0.75 and the colour expected below is the one
  // at (0.5, 0.75). The change has to pass from child to parent, over the connection and on to b's
  // outColor.
  ASSERT_TRUE(a->plug("u").setFloat(0.5f));
  EXPECT_TRUE(b->plug("outColor").isDirty()) << "a child's change dirties through connections";
  EXPECT_TRUE(b->plug("outColor").getColor() == ProbeTextureNode::colourAt(0.5f, 0.75f));
  EXPECT_EQ(ProbeTextureNode::computeCount - before, 2);
}

TEST_F(GraphTest, SettingNeverDirtiesItselfAndUnknownParameterLeavesTheValueClean) {
  host::Node *node = graph.createNode("doubler");
  const host::Plug input = node->plug("input");
  // The attribute affects itself, so a walk that included its origin would mark the value just
  // written as dirty. The walk has to leave the origin out and reach only "output".
  ASSERT_TRUE(input.setColor(MFloatVector(1, 2, 3)));
  EXPECT_FALSE(input.isDirty());
  EXPECT_TRUE(node->plug("output").getColor() == MFloatVector(2, 4, 6));

  // Dirty "input" by hand: pulling it asks compute, which declines; the value stays, clean.
  node->slot(input.attribute()->slot).dirty = true;
  // Taken after the earlier set and pull, so the difference of one below belongs to the pull of
  // the hand-dirtied input alone.
  const int asked = DoublerNode::inputComputes;
  EXPECT_TRUE(input.getColor() == MFloatVector(1, 2, 3));
  EXPECT_EQ(DoublerNode::inputComputes - asked, 1);
  EXPECT_FALSE(input.isDirty());
}

TEST_F(GraphTest, ConnectRefusesAConnectionThatClosesACycle) {
  // A chain first -> second -> third; each node's input affects its output.
  host::Node *first = graph.createNode("doubler");
  host::Node *second = graph.createNode("doubler");
  host::Node *third = graph.createNode("increment");
  ASSERT_TRUE(graph.connect(first->plug("output"), second->plug("input")));
  ASSERT_TRUE(graph.connect(second->plug("output"), third->plug("input")));
  struct Case {
    host::Node *from, *to;
    const char *cycle;
  };
  // The path in the message starts at the refused destination, runs downstream to the refused
  // source and ends at the destination again. The first case closes a loop of two nodes, the
  // second one of three.
  const Case cases[] = {
      {second, first,
       "doubler1.input -> doubler1.output -> doubler2.input -> "
       "doubler2.output -> doubler1.input"},
      {third, first,
       "doubler1.input -> doubler1.output -> doubler2.input -> doubler2.output -> "
       "increment3.input -> increment3.output -> doubler1.input"},
  };
  // The topology number moves when connections change, so an equal number after the loop shows
  // that the refusals left no half-made connection behind.
  const std::uint64_t topology = graph.topology();
  for (const Case &c : cases) {
    std::string error;
    EXPECT_EQ(graph.connect(c.from->plug("output"), c.to->plug("input"), &error),
              MStatus::kInvalidParameter);
    EXPECT_NE(error.find("it would close a cycle (" + std::string(c.cycle) + ")"),
              std::string::npos)
        << error;
    EXPECT_FALSE(c.to->plug("input").isConnectedAsDestination());
  }
  EXPECT_EQ(graph.topology(), topology) << "a refused connection changes nothing";
  // A node's output into its own input is a cycle through its affects.
  host::Node *alone = graph.createNode("increment");
  // This is the fourth node of the graph, hence the name increment4 although it is only the second
  // increment.
  std::string error;
  EXPECT_FALSE(graph.connect(alone->plug("output"), alone->plug("input"), &error));
  EXPECT_NE(error.find("(increment4.input -> increment4.output -> increment4.input)"),
            std::string::npos)
      << error;
  // A value may feed several others: first feeds second (and so third) and alone.
  ASSERT_TRUE(graph.connect(first->plug("output"), alone->plug("input")));
  // Traced: first turns 1 into 2, second turns 2 into 4 and third adds one to give 5, while alone
  // takes the 2 straight from first and gives 3.
  EXPECT_TRUE(first->plug("input").setColor(MFloatVector(1, 0, 0)));
  EXPECT_TRUE(third->plug("output").getColor() == MFloatVector(5, 0, 0));
  EXPECT_TRUE(alone->plug("output").getColor() == MFloatVector(3, 0, 0));
}

TEST_F(GraphTest, ALongCycleIsNamedShortened) {
  constexpr int kNodes = 20;
  std::vector<host::Node *> chain;
  for (int i = 0; i < kNodes; ++i) {
    chain.push_back(graph.createNode("increment"));
    if (i > 0) {
      ASSERT_TRUE(graph.connect(chain[i - 1]->plug("output"), chain[i]->plug("input")));
    }
  }
  std::string error;
  EXPECT_FALSE(graph.connect(chain.back()->plug("output"), chain.front()->plug("input"), &error));
  const std::string first = chain.front()->name() + ".input";
  // The closed loop has 2 * 20 = 40 slots. The message names the first four and the last three and
  // counts the rest, so it says 40 - 7 = 33 more.
  EXPECT_NE(error.find("(" + first + " -> " + chain.front()->name() + ".output -> " +
                       chain[1]->name() + ".input -> " + chain[1]->name() + ".output -> ... (" +
                       std::to_string(2 * kNodes - 7) + " more) -> " + chain[kNodes - 2]->name() +
                       ".output -> " + chain.back()->name() + ".input -> " + chain.back()->name() +
                       ".output"),
            std::string::npos)
      << error;
  // The loop is still closed in the shortened form: after the last output the first input is named
  // again, and that repeat is not part of the 40 slots counted.
  EXPECT_NE(error.find(chain.back()->name() + ".output -> " + first + ")"), std::string::npos)
      << error;
}

TEST_F(GraphTest, TheCycleCheckOfALongChainCostsLittlePerConnection) {
  // Connected from the head on, each new connection's source has the whole chain so far upstream:
  // the check searches from both ends by turns, and the destination's side ends at once. The
  // work is counted as the allocations of the connections (each slot a search reaches is one):
  // searching upstream from the source alone reaches the whole chain each time, some 20000
  // allocations per connection here against 13.
  constexpr int kNodes = 20000;
  std::vector<host::Node *> chain;
  chain.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i)
    chain.push_back(graph.createNode("increment"));
  // Read only after all nodes exist, so that the allocations of creating them stay out of the
  // figure.
  const long before = allocationCount();
  for (int i = 0; i + 1 < kNodes; ++i)
    ASSERT_TRUE(graph.connect(chain[i]->plug("output"), chain[i + 1]->plug("input")));
  // There are kNodes - 1 connections in the chain, 19999 here, and the count is read before the
  // error string and the refused connection below can add to it.
  const double perConnection = static_cast<double>(allocationCount() - before) / (kNodes - 1);
  // The bound lies well above the 13 or so expected and far below the thousands of a one-sided
  // search, so small changes in allocation do not trip it while a cost that grows with the chain
  // does.
  EXPECT_LT(perConnection, 64.0);
  std::string error;
  EXPECT_FALSE(graph.connect(chain.back()->plug("output"), chain.front()->plug("input"), &error));
  // The same shortening at full length: 2 * 20000 - 7 = 39993 slots are left out, so the message
  // stays short however long the cycle is.
  EXPECT_NE(error.find("(" + std::to_string(2 * kNodes - 7) + " more)"), std::string::npos)
      << error;
}

TEST_F(GraphTest, InputAndOutputValueShareStorageWhenUnconnected) {
  host::Node *node = graph.createNode("uvTexture");
  MDataBlock block(node);
  // Asks for an output handle on an attribute that is normally read as an input; with no
  // connection, both kinds of handle must lead to the slot's own value.
  MDataHandle out = block.outputValue(ProbeTextureNode::aUVCoord);
  out.set(0.125f, 0.625f);
  MDataHandle in = block.inputValue(ProbeTextureNode::aUVCoord);
  // Compares addresses rather than values, since a copy with equal numbers would pass a comparison
  // of contents.
  EXPECT_EQ(&in.asFloat2(), &out.asFloat2());
  // 0.125 and 0.625 are exact in binary, so plain equality of floats is enough here.
  EXPECT_EQ(in.asFloat2()[0], 0.125f);
  EXPECT_EQ(in.asFloat2()[1], 0.625f);
  EXPECT_TRUE(node->plug("outColor").isDirty()) << "a handle write dirties what it affects";
}

TEST_F(GraphTest, ConnectRefusesBadPairsAndChangesNothing) {
  host::Node *a = graph.createNode("uvTexture");
  host::Node *b = graph.createNode("uvTexture");
  host::Node *d = graph.createNode("doubler");
  // A second graph supplies a node whose plug is valid in itself, so the refusal of that case can
  // only come from the node belonging elsewhere.
  host::Graph elsewhere;
  host::Node *far = elsewhere.createNode("uvTexture");
  ASSERT_TRUE(graph.connect(a->plug("uvCoord"), b->plug("uvCoord")));
  struct Case {
    host::Plug source, destination;
    const char *reason;
  };
  // Each row is matched against a piece of the message as well as the code, because all of them
  // give kInvalidParameter and the code alone would not show which rule refused.
  const Case cases[] = {
      {host::Plug(), b->plug("uvCoord"), "a plug is null"},
      {a->plug("uCoord"), b->plug("vCoord"), "only whole attributes"},
      {d->plug("input"), a->plug("outColor"), "destination is not writable"},
      {a->plug("outColor"), d->plug("output"), "destination is not writable"},
      {a->plug("uvCoord"), d->plug("input"), "different shapes"},
      {a->plug("uvCoord"), b->plug("uvCoord"), "already connected"},
      {far->plug("uvCoord"), a->plug("uvCoord"), "not in this graph"},
      {d->plug("input"), d->plug("input"), "connected to itself"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    std::string error;
    EXPECT_EQ(graph.connect(c.source, c.destination, &error), MStatus::kInvalidParameter);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_FALSE(a->plug("uvCoord").isConnectedAsDestination());
  // Checks the source's end of the connection too: a's uvCoord lists b once, so neither the
  // repeated connection nor another refused pair added an entry.
  EXPECT_EQ(a->slot(0).destinations.size(), 1u);
  // The value of a connected destination comes from its source, so a set is refused instead of
  // being lost at the next pull.
  EXPECT_EQ(b->plug("uvCoord").setFloat2(1, 1), MStatus::kInvalidParameter)
      << "a connected destination cannot be set";
  EXPECT_FALSE(d->plug("input").isConnectedAsDestination());
  // A successful set proves that the attempt to connect this plug to itself did not leave it
  // marked as connected.
  EXPECT_TRUE(d->plug("input").setColor(MFloatVector(1, 2, 3)));
}

TEST_F(GraphTest, AChildOfANonWritableAttributeIsNotSettable) {
  host::Node *node = graph.createNode("doubler");
  const host::Plug output = node->plug("output");
  // Pulled once to make the output clean, so that the dirtiness checked below comes from the write
  // to "input" and not from the node being new.
  output.getColor();
  ASSERT_TRUE(node->plug("input").setColor(MFloatVector(10, 20, 30)));
  // The child must take its right to be written from its parent. Were the set accepted, it could
  // mark the output clean with -5 in it, and the pull below would not give 20.
  EXPECT_EQ(node->plug("outputR").setFloat(-5), MStatus::kInvalidParameter);
  EXPECT_TRUE(output.isDirty()) << "a refused set leaves the value as it was";
  EXPECT_TRUE(output.getColor() == MFloatVector(20, 40, 60));
  EXPECT_EQ(node->plug("outputG").getFloat(), 40.0f);
  // The children of a writable attribute stay settable.
  EXPECT_TRUE(node->plug("inputB").setFloat(1));
  // Only the third number of the input changed, from 30 to 1, so the output keeps 20 and 40 and
  // its last number becomes 2.
  EXPECT_TRUE(output.getColor() == MFloatVector(20, 40, 2));
}

TEST_F(GraphTest, DisconnectBreaksExactlyTheConnectionNamedInThisGraph) {
  host::Node *a = graph.createNode("doubler");
  host::Node *b = graph.createNode("doubler");
  ASSERT_TRUE(graph.connect(a->plug("output"), b->plug("input")));
  host::Graph other;
  struct Case {
    host::Graph *graph;
    host::Plug source, destination;
    MStatus::MStatusCode code;
    const char *what;
  };
  // Two kinds of refusal are kept apart: kInvalidParameter for a pair that could not be a
  // connection of that graph at all, and kNotFound for a well-formed pair that is simply not
  // connected.
  const Case cases[] = {
      {&graph, host::Plug(), b->plug("input"), MStatus::kInvalidParameter, "a null plug"},
      {&graph, a->plug("outputR"), b->plug("inputG"), MStatus::kInvalidParameter, "children"},
      {&graph, a->plug("outputR"), b->plug("inputR"), MStatus::kInvalidParameter,
       "matching children"},
      {&graph, a->plug("output"), b->plug("inputR"), MStatus::kInvalidParameter,
       "a child destination"},
      {&other, a->plug("output"), b->plug("input"), MStatus::kInvalidParameter, "another graph"},
      {&graph, b->plug("output"), b->plug("input"), MStatus::kNotFound, "another source"},
      {&graph, a->plug("input"), b->plug("input"), MStatus::kNotFound, "another attribute"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Both graphs are watched, since the case run on the other graph must change neither its own
    // topology nor that of the graph that owns the plugs.
    const std::uint64_t topology = graph.topology();
    const std::uint64_t otherTopology = other.topology();
    EXPECT_EQ(c.graph->disconnect(c.source, c.destination), c.code);
    EXPECT_TRUE(b->plug("input").isConnectedAsDestination());
    EXPECT_EQ(a->slot(a->plug("output").attribute()->slot).destinations.size(), 1u);
    EXPECT_EQ(graph.topology(), topology);
    EXPECT_EQ(other.topology(), otherTopology);
  }
  ASSERT_TRUE(a->plug("input").setColor(MFloatVector(1, 2, 3)));
  // a makes (2, 4, 6) of (1, 2, 3) and b doubles it again, which shows that the surviving
  // connection still carries values and is not merely listed.
  EXPECT_TRUE(b->plug("output").getColor() == MFloatVector(4, 8, 12)) << "still pulled";
  EXPECT_TRUE(graph.disconnect(a->plug("output"), b->plug("input")));
  EXPECT_FALSE(b->plug("input").isConnectedAsDestination());
  // A second break of the same pair finds nothing, so a caller can tell a connection that was
  // removed from one that was already gone.
  EXPECT_EQ(graph.disconnect(a->plug("output"), b->plug("input")), MStatus::kNotFound);
}

TEST_F(GraphTest, LongChainsPropagateWithoutRecursionAndRefuseTooDeepPulls) {
  // Each node adds two nested evaluations to a pull: its connected input, then its compute.
  constexpr int kNodes = 100000;
  std::vector<host::Node *> chain;
  chain.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    chain.push_back(graph.createNode("increment"));
    ASSERT_NE(chain.back(), nullptr);
    if (i > 0) {
      ASSERT_TRUE(graph.connect(chain[i - 1]->plug("output"), chain[i]->plug("input")));
    }
  }
  const host::Plug head = chain.front()->plug("input");
  const host::Plug tail = chain.back()->plug("output");
  ASSERT_TRUE(head.setColor(MFloatVector(0, 0, 0)));
  EXPECT_TRUE(tail.isDirty());

  {
    // The capture lives only in this block, so the expected refusal is collected here and the
    // later pulls run without it.
    host::StatusCapture log;
    MStatus status;
    tail.getColor(&status);
    EXPECT_EQ(status, MStatus::kFailure);
    EXPECT_TRUE(tail.isDirty()) << "a refused pull leaves the value dirty";
    EXPECT_NE(log.text().find("evaluations nested"), std::string::npos) << log.text();
  }
  // Pulled in steps within the limit, the whole chain evaluates.
  constexpr int kStep = host::Graph::kMaxEvaluationDepth / 2 - 1;
  // Starts at the last node of the first step and goes on in order. The steps must run from head
  // to tail, because a pull further down would find everything above it dirty and be refused.
  for (int i = kStep - 1; i < kNodes; i += kStep) {
    MStatus status;
    const MFloatVector value = chain[static_cast<std::size_t>(i)]->plug("output").getColor(&status);
    ASSERT_TRUE(status) << "node " << i;
    ASSERT_EQ(value.x, static_cast<float>(i + 1)) << "node " << i;
  }
  MStatus status;
  // The loop may end before the tail, leaving fewer than kStep nodes dirty, and this last pull
  // takes them. The float comparison is exact, since 100000 is far below 2^24.
  EXPECT_EQ(tail.getColor(&status).x, static_cast<float>(kNodes));
  EXPECT_TRUE(status);
  // A change at the head reaches the tail again.
  ASSERT_TRUE(head.setColor(MFloatVector(1, 0, 0)));
  EXPECT_TRUE(tail.isDirty());
}

TEST_F(GraphTest, EachChainedNodeTakesTwoNestingLevelsOfAPull) {
  // Pulling the tail of N nodes nests a connected input and a compute per node below the last:
  // the head's output is evaluated 2N - 2 levels deep, so a chain of half the limit is the longest
  // pulled whole; the next is refused at its head.
  struct Case {
    int nodes;
    bool evaluates;
  };
  // With an even limit L, L / 2 nodes put the head's output L - 2 levels deep, which is allowed,
  // while one node more puts it at L, which is refused.
  const Case cases[] = {
      {host::Graph::kMaxEvaluationDepth / 2, true},
      {host::Graph::kMaxEvaluationDepth / 2 + 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.nodes) + " nodes");
    // A graph for each case, so that the second chain does not share nodes or name numbers with
    // the first.
    host::Graph chainGraph;
    std::vector<host::Node *> chain;
    for (int i = 0; i < c.nodes; ++i) {
      chain.push_back(chainGraph.createNode("increment"));
      if (i > 0) {
        ASSERT_TRUE(chainGraph.connect(chain[i - 1]->plug("output"), chain[i]->plug("input")));
      }
    }
    // The head's input is not connected and is clean once set, so it adds no further level below
    // the head's output.
    ASSERT_TRUE(chain.front()->plug("input").setColor(MFloatVector(0, 0, 0)));
    host::StatusCapture log;
    MStatus status;
    const MFloatVector value = chain.back()->plug("output").getColor(&status);
    EXPECT_EQ(static_cast<bool>(status), c.evaluates);
    if (c.evaluates) {
      EXPECT_EQ(value.x, static_cast<float>(c.nodes));
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_TRUE(chain.back()->plug("output").isDirty());
      // The message names the slot where the limit was met, the head's output, and not the tail
      // that was asked for.
      EXPECT_NE(log.text().find("evaluate " + chain.front()->name() + ".output: refused"),
                std::string::npos)
          << log.text();
    }
  }
}

TEST_F(GraphTest, AWriteAfterOneCleaningDirtiesThatSlotAgainOnlyWhenDownstream) {
  // a -> b, both doublers; c apart. Each case: a write into a.input, a pull that cleans, and a
  // second write: it must leave dirty exactly what is downstream of a.input, walking its slots
  // again only when the one slot cleaned is not known to be downstream.
  struct Case {
    const char *pulled;  ///< "a", "b" or "c": whose output is pulled between the writes
    std::uint64_t walks; ///< walks of the second write
  };
  // Pulling a cleans only a.output, which the last walk from a.input had reached, so dirtying that
  // slot is enough. Pulling b cleans a.output, b.input and b.output, more than one slot. Pulling c
  // cleans one slot, but one that is not downstream.
  const Case cases[] = {{"a", 0}, {"b", 1}, {"c", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("pulled ") + c.pulled);
    host::Graph g;
    host::Node *a = g.createNode("doubler");
    host::Node *b = g.createNode("doubler");
    host::Node *other = g.createNode("doubler");
    ASSERT_TRUE(g.connect(a->plug("output"), b->plug("input")));
    const host::Plug input = a->plug("input");
    ASSERT_TRUE(input.setColor(MFloatVector(1, 0, 0)));
    other->plug("output").getColor();
    ASSERT_TRUE(input.setColor(MFloatVector(2, 0, 0)));
    // A write elsewhere walks too; what counts is what was cleaned since a.input's walk.
    ASSERT_TRUE(other->plug("input").setColor(MFloatVector(1, 1, 1)));
    host::Node *pulled = c.pulled[0] == 'a' ? a : c.pulled[0] == 'b' ? b : other;
    pulled->plug("output").getColor();
    // Read after the pull, so that the difference holds the walks of the next write alone.
    const std::uint64_t walks = g.walks();
    ASSERT_TRUE(input.setColor(MFloatVector(3, 0, 0)));
    EXPECT_EQ(g.walks() - walks, c.walks);
    EXPECT_TRUE(a->plug("output").isDirty());
    EXPECT_TRUE(b->plug("input").isDirty());
    EXPECT_TRUE(b->plug("output").isDirty());
    EXPECT_FALSE(input.isDirty());
    // The write to c's input left its output dirty, and only a pull of c cleans it. The write into
    // a must not touch it, so it stays clean in the case that pulled c.
    EXPECT_EQ(other->plug("output").isDirty(), pulled != other);
    // 3 doubled twice is 12; a slot wrongly left clean by the shortcut would still give a value
    // made from the earlier 2.
    EXPECT_TRUE(b->plug("output").getColor() == MFloatVector(12, 0, 0));
  }
}

/// A plain model of the graph's rules, with none of its caches: a write walks everything
/// downstream afresh, a pull recurses. Slots 2n and 2n + 1 are node n's "input" and "output".
struct ReferenceGraph {
  // One attribute's value and state. The source is the index of the slot it is connected from, or
  // -1 when unconnected. Only the destination's side is stored, so there is no second list to keep
  // in step.
  struct Slot {
    MFloatVector value;
    bool dirty = false;
    bool evaluating = false;
    int source = -1;
  };
  std::vector<bool> doubles; ///< per node: a doubler (else an increment)
  std::vector<Slot> slots;

  // Adds the input first and the output second, which keeps the numbering by pairs: node 2 owns
  // slots 4 and 5. The random test adds its plugs in the same order.
  void addNode(bool doubler) {
    doubles.push_back(doubler);
    // A computed slot (the output; a doubler's self-affecting input) is dirty until pulled.
    slots.push_back(Slot{MFloatVector(), doubler, false, -1});
    slots.push_back(Slot{MFloatVector(), true, false, -1});
  }
  bool computed(int s) const { return s % 2 == 1 || doubles[static_cast<std::size_t>(s / 2)]; }
  /// Every slot downstream of `origin`, never `origin` itself.
  std::vector<int> downstreamOf(int origin) const {
    // The origin is marked as seen from the start, so no path can add it to the result, and a slot
    // reached by two paths is listed once.
    std::vector<bool> seen(slots.size(), false);
    seen[static_cast<std::size_t>(origin)] = true;
    std::vector<int> found, pending{origin};
    while (!pending.empty()) {
      const int s = pending.back();
      pending.pop_back();
      std::vector<int> next;
      // The readers of s are found by scanning all slots for one whose source is s. That is slow
      // but needs no reverse list, and the random graphs have at most 12 slots.
      for (int d = 0; d < static_cast<int>(slots.size()); ++d)
        if (slots[static_cast<std::size_t>(d)].source == s)
          next.push_back(d);
      // An even slot is an input and affects the output beside it. A doubler's effect on its own
      // input needs no entry, since s has already been seen.
      if (s % 2 == 0)
        next.push_back(s + 1);
      for (int d : next)
        if (!seen[static_cast<std::size_t>(d)]) {
          seen[static_cast<std::size_t>(d)] = true;
          found.push_back(d);
          pending.push_back(d);
        }
    }
    return found;
  }
  // Marks the whole downstream set without stopping at slots that are already dirty; the origin's
  // own flag is left for the caller to set.
  void dirtyDownstream(int origin) {
    for (const int d : downstreamOf(origin))
      slots[static_cast<std::size_t>(d)].dirty = true;
  }
  /// Whether `to`, another slot, is downstream of `from`.
  bool reaches(int from, int to) const {
    const std::vector<int> down = downstreamOf(from);
    return std::find(down.begin(), down.end(), to) != down.end();
  }
  // A dirty slot copies its source if it is connected; otherwise an output computes from its
  // input. A dirty, unconnected input takes neither branch: it keeps its value and only becomes
  // clean, as when compute declines the plug.
  MFloatVector pull(int s) {
    // The reference stays good through the recursion because pulling never adds slots.
    Slot &slot = slots[static_cast<std::size_t>(s)];
    // A slot met again during its own evaluation gives its stored value, so the recursion ends.
    if (!slot.dirty || slot.evaluating)
      return slot.value;
    slot.evaluating = true;
    if (slot.source >= 0) {
      slot.value = pull(slot.source);
    } else if (computed(s) && s % 2 == 1) {
      const MFloatVector in = pull(s - 1);
      slot.value = doubles[static_cast<std::size_t>(s / 2)]
                       ? MFloatVector(in.x * 2, in.y * 2, in.z * 2)
                       : MFloatVector(in.x + 1, in.y, in.z);
    }
    slot.dirty = false;
    slot.evaluating = false;
    return slot.value;
  }
};

TEST_F(GraphTest, AgreesWithAPlainModelOverRandomEdits) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The sequence of mt19937 is fixed by the C++ standard, so the seed and step in the trace are
    // enough to repeat a failure.
    std::mt19937 random(seed);
    // Takes a plain remainder instead of a standard distribution, whose results may differ between
    // libraries. It gives 0 to n - 1 and needs n above zero.
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    host::Graph graph;
    ReferenceGraph model;
    std::vector<host::Plug> plugs;
    // Two to six nodes, so four to twelve slots: few enough for random connections to meet, branch
    // and try to close cycles often.
    const int nodes = 2 + below(5);
    for (int n = 0; n < nodes; ++n) {
      const bool doubler = below(2) == 0;
      host::Node *node = graph.createNode(doubler ? "doubler" : "increment");
      ASSERT_NE(node, nullptr);
      model.addNode(doubler);
      plugs.push_back(node->plug("input"));
      plugs.push_back(node->plug("output"));
    }
    const int count = static_cast<int>(plugs.size());
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      // Of the ten values, 0 to 2 set an input, 3 and 4 connect, 5 disconnects and 6 to 9 pull.
      const int action = below(10);
      const int s = below(count);
      // Doubling a node number always gives an even slot, an input; s above may be any slot, so an
      // input can be drawn as a source too.
      const int input = 2 * below(nodes);
      ReferenceGraph::Slot &target = model.slots[static_cast<std::size_t>(input)];
      if (action < 3) {
        const MFloatVector value(static_cast<float>(below(5)), static_cast<float>(below(3)), 1);
        const bool settable = target.source < 0;
        EXPECT_EQ(static_cast<bool>(plugs[static_cast<std::size_t>(input)].setColor(value)),
                  settable);
        if (settable) {
          target.value = value;
          // A set leaves its own slot clean, even the self-affecting input of a doubler, and
          // dirties what lies downstream.
          target.dirty = false;
          model.dirtyDownstream(input);
        }
      } else if (action < 5) {
        // The graph must agree with these three conditions exactly. The test s != input is
        // separate because reaches leaves out the origin. For example, if slot 2 takes its value
        // from slot 1, slot 3 may not feed slot 0, since 0 reaches 1, 2 and 3.
        const bool allowed = target.source < 0 && s != input && !model.reaches(input, s);
        EXPECT_EQ(static_cast<bool>(graph.connect(plugs[static_cast<std::size_t>(s)],
                                                  plugs[static_cast<std::size_t>(input)])),
                  allowed);
        if (allowed) {
          target.source = s;
          // Connecting changes no value yet: the old one stays stored until a pull copies the
          // source's.
          target.dirty = true;
          model.dirtyDownstream(input);
        }
      } else if (action < 6) {
        const bool connected = target.source == s;
        EXPECT_EQ(graph.disconnect(plugs[static_cast<std::size_t>(s)],
                                   plugs[static_cast<std::size_t>(input)]),
                  connected ? MStatus::kSuccess : MStatus::kNotFound);
        if (connected) {
          target.source = -1;
          // After a disconnect the input keeps the last value stored in it and counts as clean,
          // even if it was dirty before; what it feeds is dirtied.
          target.dirty = false;
          model.dirtyDownstream(input);
        }
      } else {
        MStatus status;
        const MFloatVector got = plugs[static_cast<std::size_t>(s)].getColor(&status);
        EXPECT_TRUE(status);
        const MFloatVector expected = model.pull(s);
        EXPECT_TRUE(got == expected)
            << "slot " << s << ": (" << got.x << ", " << got.y << ", " << got.z << ") against ("
            << expected.x << ", " << expected.y << ", " << expected.z << ")";
      }
      // All slots are compared after each step, not only the one used, so a flag wrongly set or
      // missed elsewhere shows at the step that caused it.
      for (int t = 0; t < count; ++t) {
        const host::Plug &plug = plugs[static_cast<std::size_t>(t)];
        const ReferenceGraph::Slot &slot = model.slots[static_cast<std::size_t>(t)];
        ASSERT_EQ(plug.isDirty(), slot.dirty) << "slot " << t;
        // A dirty slot is compared by its stale stored value, so the graph must match the model in
        // when a value is computed as well as in the result.
        ASSERT_TRUE(plug.storedColor() == slot.value) << "slot " << t;
      }
    }
  }
}

TEST_F(GraphTest, DeletingANodeBreaksItsConnectionsAndKeepsValues) {
  host::Node *a = graph.createNode("uvTexture");
  host::Node *b = graph.createNode("uvTexture");
  ASSERT_TRUE(graph.connect(a->plug("uvCoord"), b->plug("uvCoord")));
  ASSERT_TRUE(a->plug("uvCoord").setFloat2(0.3f, 0.4f));
  // Brings a's coordinates into b's own slot before a goes away; they are what b is expected to
  // keep after the deletion.
  b->plug("outColor").getColor();
  // The count belongs to the node type and so covers nodes in any graph, which is why it is
  // compared with an earlier reading.
  const int live = b->type().liveNodes;
  ASSERT_TRUE(graph.deleteNode(a));
  EXPECT_EQ(b->type().liveNodes, live - 1);
  EXPECT_FALSE(b->plug("uvCoord").isConnectedAsDestination());
  EXPECT_TRUE(b->plug("uvCoord").getFloat2() == (std::array<float, 2>{0.3f, 0.4f}));
  // With its source gone the plug is an ordinary input again, so a set that the connection would
  // have refused now succeeds.
  EXPECT_TRUE(b->plug("uvCoord").setFloat2(0.6f, 0.7f));
  EXPECT_EQ(graph.deleteNode(a), MStatus::kInvalidParameter);
}

TEST_F(GraphTest, RegistryRefusalsChangeNothing) {
  const std::size_t typesBefore = host::nodeTypeNames().size();
  struct Case {
    host::NodeTypeDescription description;
    MStatus::MStatusCode code;
    const char *reason;
  };
  // Each row has one thing wrong: a name in use, an id in use, no creator, an unsupported kind, or
  // an initialize that fails. The last must hand on the code of initialize, not kInvalidParameter.
  const Case cases[] = {
      {describe("uvTexture", 0x7F0F0, &ProbeTextureNode::creator, &ProbeTextureNode::initialize),
       MStatus::kInvalidParameter, "already registered"},
      {describe("another", ProbeTextureNode::id.id(), &ProbeTextureNode::creator,
                &ProbeTextureNode::initialize),
       MStatus::kInvalidParameter, "is already registered to \"uvTexture\""},
      {describe("noCreator", 0x7F0F1, nullptr, &ProbeTextureNode::initialize),
       MStatus::kInvalidParameter, "needs a name, a creator"},
      {describe("locator", 0x7F0F2, &ProbeTextureNode::creator, &ProbeTextureNode::initialize,
                MPxNode::kLocatorNode),
       MStatus::kInvalidParameter, "not supported"},
      {describe("broken", 0x7F0F3, &ProbeTextureNode::creator, &failingInitialize),
       MStatus::kNotImplemented, "initialize failed: Not implemented"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    std::string error;
    EXPECT_EQ(host::registerNodeType(c.description, &error), c.code);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // Equal counts show that even the type whose initialize had already run and failed was not left
  // in the registry.
  EXPECT_EQ(host::nodeTypeNames().size(), typesBefore);

  std::string error;
  EXPECT_EQ(host::deregisterNodeType(MTypeId(0x7F0FF), &error), MStatus::kNotFound);
  EXPECT_EQ(error, "deregisterNode 0x7F0FF: no node type with that id is registered");
  host::Node *node = graph.createNode("doubler");
  // A live node still relies on its type, so the type has to stay until the node is deleted. The
  // refusal also leaves "doubler" registered for the other tests.
  EXPECT_EQ(host::deregisterNodeType(MTypeId(0x7F002), &error), MStatus::kFailure);
  EXPECT_NE(error.find("still exist"), std::string::npos) << error;
  ASSERT_TRUE(graph.deleteNode(node));

  EXPECT_EQ(graph.createNode("noSuchType", nullptr, &error), nullptr);
  EXPECT_EQ(error, "createNode: unknown node type \"noSuchType\"");
}

/// A node type whose creator waits until the test lets it go, or makes no node at all.
struct SlowCreator {
  // Set once a creation is inside the creator; together with proceed it lets the test hold that
  // creation open at a known point.
  static inline std::atomic<int> entered{0};
  static inline std::atomic<int> proceed{0};
  // A plain bool is enough: the test writes it only after joining the creating thread, and the
  // next creation runs on the test's own thread.
  static inline bool makesNothing = false;
  static void *creator() {
    entered.store(1);
    // The deadline lets the creator go on by itself, so a test that stops before setting proceed
    // does not leave the thread waiting forever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (proceed.load() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return makesNothing ? nullptr : ProbeTextureNode::creator();
  }
};

TEST(NodeTypeRegistry, ATypeCannotBeDeregisteredWhileItsCreatorRuns) {
  const MTypeId id(0x7F010);
  ASSERT_TRUE(host::registerNodeType(
      describe("slowCreated", id.id(), &SlowCreator::creator, &ProbeTextureNode::initialize)));
  host::Graph graph;
  host::Node *node = nullptr;
  // The thread writes node through the captured reference, so the test must not read it before the
  // join.
  std::thread creating([&] { node = graph.createNode("slowCreated"); });
  // Without this wait the deregistration could come before the creation had begun, find no use of
  // the type and succeed.
  while (SlowCreator::entered.load() == 0)
    std::this_thread::yield();
  std::string error;
  EXPECT_EQ(host::deregisterNodeType(id, &error), MStatus::kFailure);
  // The count is already one although no node has been returned yet: a creation is counted before
  // its creator is called, which closes the gap in which the type could vanish.
  EXPECT_EQ(error, "deregisterNode 0x7F010: 1 node(s) of type \"slowCreated\" still exist");
  SlowCreator::proceed.store(1);
  creating.join();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->type().name, "slowCreated");
  // Brings the count back to zero, which the deregistration at the end depends on.
  ASSERT_TRUE(graph.deleteNode(node));

  // A creator that makes no node gives its count back.
  SlowCreator::makesNothing = true;
  MStatus status;
  // Does not wait this time, since proceed is still 1 from the first part.
  EXPECT_EQ(graph.createNode("slowCreated", &status, &error), nullptr);
  EXPECT_EQ(status, MStatus::kInsufficientMemory);
  // Succeeds only if the failed creation took back its count; a count left at one would make this
  // a refusal like the first.
  EXPECT_EQ(host::deregisterNodeType(id, &error), MStatus::kSuccess) << error;
}

} // namespace
