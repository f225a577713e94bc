#include "UvTextureNode.h"

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <maya/MDataBlock.h>
#include <maya/MFnNumericAttribute.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

/// Test node: "input" (a colour that affects itself and "output") and "output" = input * 2.
class DoublerNode : public MPxNode {
public:
  MStatus compute(const MPlug &plug, MDataBlock &data) override {
    ++computes;
    if (plug == aInput)
      ++inputComputes;
    if (plug != aOutput)
      return MStatus::kUnknownParameter;
    MStatus status;
    const MFloatVector in = data.inputValue(aInput, &status).asFloatVector();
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
    numeric.setWritable(false);
    addAttribute(aInput);
    addAttribute(aOutput);
    attributeAffects(aInput, aOutput);
    return attributeAffects(aInput, aInput);
  }
  static inline MObject aInput;
  static inline MObject aOutput;
  static inline int computes = 0;
  static inline int inputComputes = 0;
};

MStatus failingInitialize() { return MStatus::kNotImplemented; }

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

class GraphTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(UvTextureNode::registerType());
    if (host::findNodeType("doubler") == nullptr) {
      ASSERT_TRUE(host::registerNodeType(
          describe("doubler", 0x7F002, &DoublerNode::creator, &DoublerNode::initialize)));
    }
  }
  host::Graph graph;
};

TEST_F(GraphTest, PullsConnectedSourcesAndComputesOnlyWhatIsDirty) {
  host::Node *a = graph.createNode("uvTexture");
  host::Node *b = graph.createNode("uvTexture");
  ASSERT_TRUE(graph.connect(a->plug("uvCoord"), b->plug("uvCoord")));
  ASSERT_TRUE(a->plug("uvCoord").setFloat2(0.25f, 0.75f));
  const int before = UvTextureNode::computeCount;
  EXPECT_TRUE(b->plug("outColor").getColor() == UvTextureNode::colourAt(0.25f, 0.75f));
  EXPECT_TRUE(b->plug("outColor").getColor() == UvTextureNode::colourAt(0.25f, 0.75f));
  EXPECT_EQ(UvTextureNode::computeCount - before, 1) << "a clean output is not computed again";
  ASSERT_TRUE(a->plug("u").setFloat(0.5f));
  EXPECT_TRUE(b->plug("outColor").isDirty()) << "a child's change dirties through connections";
  EXPECT_TRUE(b->plug("outColor").getColor() == UvTextureNode::colourAt(0.5f, 0.75f));
  EXPECT_EQ(UvTextureNode::computeCount - before, 2);
}

TEST_F(GraphTest, SettingNeverDirtiesItselfAndUnknownParameterLeavesTheValueClean) {
  host::Node *node = graph.createNode("doubler");
  const host::Plug input = node->plug("input");
  ASSERT_TRUE(input.setColor(MFloatVector(1, 2, 3)));
  EXPECT_FALSE(input.isDirty());
  EXPECT_TRUE(node->plug("output").getColor() == MFloatVector(2, 4, 6));

  // Dirty "input" by hand: pulling it asks compute, which declines; the value stays, clean.
  node->slot(input.attribute()->slot).dirty = true;
  const int asked = DoublerNode::inputComputes;
  EXPECT_TRUE(input.getColor() == MFloatVector(1, 2, 3));
  EXPECT_EQ(DoublerNode::inputComputes - asked, 1);
  EXPECT_FALSE(input.isDirty());
}

TEST_F(GraphTest, CyclesTerminateInPropagationAndEvaluation) {
  host::Node *first = graph.createNode("doubler");
  host::Node *second = graph.createNode("doubler");
  ASSERT_TRUE(graph.connect(first->plug("output"), second->plug("input")));
  ASSERT_TRUE(graph.connect(second->plug("output"), first->plug("input")));
  // Each pull sees the other node's stored value once the cycle comes back round.
  EXPECT_TRUE(first->plug("output").getColor() == MFloatVector(0, 0, 0));
  EXPECT_FALSE(first->plug("output").isDirty());
}

TEST_F(GraphTest, InputAndOutputValueShareStorageWhenUnconnected) {
  host::Node *node = graph.createNode("uvTexture");
  MDataBlock block(node);
  MDataHandle out = block.outputValue(UvTextureNode::aUVCoord);
  out.set(0.125f, 0.625f);
  MDataHandle in = block.inputValue(UvTextureNode::aUVCoord);
  EXPECT_EQ(&in.asFloat2(), &out.asFloat2());
  EXPECT_EQ(in.asFloat2()[0], 0.125f);
  EXPECT_EQ(in.asFloat2()[1], 0.625f);
  EXPECT_TRUE(node->plug("outColor").isDirty()) << "a handle write dirties what it affects";
}

TEST_F(GraphTest, ConnectRefusesBadPairsAndChangesNothing) {
  host::Node *a = graph.createNode("uvTexture");
  host::Node *b = graph.createNode("uvTexture");
  host::Node *d = graph.createNode("doubler");
  host::Graph elsewhere;
  host::Node *far = elsewhere.createNode("uvTexture");
  ASSERT_TRUE(graph.connect(a->plug("uvCoord"), b->plug("uvCoord")));
  struct Case {
    host::Plug source, destination;
    const char *reason;
  };
  const Case cases[] = {
      {host::Plug(), b->plug("uvCoord"), "a plug is null"},
      {a->plug("uCoord"), b->plug("vCoord"), "only whole attributes"},
      {d->plug("input"), a->plug("outColor"), "destination is not writable"},
      {a->plug("outColor"), d->plug("output"), "destination is not writable"},
      {a->plug("uvCoord"), d->plug("input"), "different shapes"},
      {a->plug("uvCoord"), b->plug("uvCoord"), "already connected"},
      {far->plug("uvCoord"), a->plug("uvCoord"), "not in this graph"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    std::string error;
    EXPECT_EQ(graph.connect(c.source, c.destination, &error), MStatus::kInvalidParameter);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_FALSE(a->plug("uvCoord").isConnectedAsDestination());
  EXPECT_EQ(a->slot(0).destinations.size(), 1u);
  EXPECT_EQ(b->plug("uvCoord").setFloat2(1, 1), MStatus::kInvalidParameter)
      << "a connected destination cannot be set";
}

TEST_F(GraphTest, DeletingANodeBreaksItsConnectionsAndKeepsValues) {
  host::Node *a = graph.createNode("uvTexture");
  host::Node *b = graph.createNode("uvTexture");
  ASSERT_TRUE(graph.connect(a->plug("uvCoord"), b->plug("uvCoord")));
  ASSERT_TRUE(a->plug("uvCoord").setFloat2(0.3f, 0.4f));
  b->plug("outColor").getColor();
  const int live = b->type().liveNodes;
  ASSERT_TRUE(graph.deleteNode(a));
  EXPECT_EQ(b->type().liveNodes, live - 1);
  EXPECT_FALSE(b->plug("uvCoord").isConnectedAsDestination());
  EXPECT_TRUE(b->plug("uvCoord").getFloat2() == (std::array<float, 2>{0.3f, 0.4f}));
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
  const Case cases[] = {
      {describe("uvTexture", 0x7F0F0, &UvTextureNode::creator, &UvTextureNode::initialize),
       MStatus::kInvalidParameter, "already registered"},
      {describe("another", UvTextureNode::id.id(), &UvTextureNode::creator,
                &UvTextureNode::initialize),
       MStatus::kInvalidParameter, "is already registered to \"uvTexture\""},
      {describe("noCreator", 0x7F0F1, nullptr, &UvTextureNode::initialize),
       MStatus::kInvalidParameter, "needs a name, a creator"},
      {describe("locator", 0x7F0F2, &UvTextureNode::creator, &UvTextureNode::initialize,
                MPxNode::kLocatorNode),
       MStatus::kInvalidParameter, "not supported"},
      {describe("broken", 0x7F0F3, &UvTextureNode::creator, &failingInitialize),
       MStatus::kNotImplemented, "initialize failed: Not implemented"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    std::string error;
    EXPECT_EQ(host::registerNodeType(c.description, &error), c.code);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_EQ(host::nodeTypeNames().size(), typesBefore);

  std::string error;
  EXPECT_EQ(host::deregisterNodeType(MTypeId(0x7F0FF), &error), MStatus::kNotFound);
  EXPECT_EQ(error, "deregisterNode 0x7F0FF: no node type with that id is registered");
  host::Node *node = graph.createNode("doubler");
  EXPECT_EQ(host::deregisterNodeType(MTypeId(0x7F002), &error), MStatus::kFailure);
  EXPECT_NE(error.find("still exist"), std::string::npos) << error;
  ASSERT_TRUE(graph.deleteNode(node));

  EXPECT_EQ(graph.createNode("noSuchType", nullptr, &error), nullptr);
  EXPECT_EQ(error, "createNode: unknown node type \"noSuchType\"");
}

/// A node type whose creator waits until the test lets it go, or makes no node at all.
struct SlowCreator {
  static inline std::atomic<int> entered{0};
  static inline std::atomic<int> proceed{0};
  static inline bool makesNothing = false;
  static void *creator() {
    entered.store(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (proceed.load() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return makesNothing ? nullptr : UvTextureNode::creator();
  }
};

TEST(NodeTypeRegistry, ATypeCannotBeDeregisteredWhileItsCreatorRuns) {
  const MTypeId id(0x7F010);
  ASSERT_TRUE(host::registerNodeType(
      describe("slowCreated", id.id(), &SlowCreator::creator, &UvTextureNode::initialize)));
  host::Graph graph;
  host::Node *node = nullptr;
  std::thread creating([&] { node = graph.createNode("slowCreated"); });
  while (SlowCreator::entered.load() == 0)
    std::this_thread::yield();
  std::string error;
  EXPECT_EQ(host::deregisterNodeType(id, &error), MStatus::kFailure);
  EXPECT_EQ(error, "deregisterNode 0x7F010: 1 node(s) of type \"slowCreated\" still exist");
  SlowCreator::proceed.store(1);
  creating.join();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->type().name, "slowCreated");
  ASSERT_TRUE(graph.deleteNode(node));

  // A creator that makes no node gives its count back.
  SlowCreator::makesNothing = true;
  MStatus status;
  EXPECT_EQ(graph.createNode("slowCreated", &status, &error), nullptr);
  EXPECT_EQ(status, MStatus::kInsufficientMemory);
  EXPECT_EQ(host::deregisterNodeType(id, &error), MStatus::kSuccess) << error;
}

} // namespace
