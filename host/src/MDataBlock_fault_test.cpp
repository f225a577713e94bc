// SPDX-License-Identifier: Apache-2.0
#include "ProbeTextureNode.h"

#include <host/FaultInjection.h>
#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <maya/MDataBlock.h>
#include <maya/MFnNumericAttribute.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using host::Fault;
using host::FaultScope;
using host::HostCall;

/// A data-block access as a compute makes it: its status, and whether the handle is null.
MStatus access(MDataBlock &block, HostCall call, const MObject &attribute) {
  MStatus status;
  const MDataHandle handle = call == HostCall::InputValue ? block.inputValue(attribute, &status)
                                                          : block.outputValue(attribute, &status);
  EXPECT_EQ(handle.isNull(), !status);
  return status;
}

// The graph and node are made anew for each test, but injected faults are held by the host and not
// by this fixture. A test must therefore end its own faults, through a FaultScope or clearFaults,
// before the next one runs.
class MDataBlockFaultTest : public ::testing::Test {
protected:
  void SetUp() override {
    // SetUp runs before each test, so registerType has to report success on repeated calls too.
    ASSERT_TRUE(ProbeTextureNode::registerType());
    node = graph.createNode("uvTexture");
    ASSERT_NE(node, nullptr);
  }
  // Looks the attribute up by name on the fixture's node. The result of plug().attribute() is
  // dereferenced unchecked, so the name must exist on the node's type.
  MObject attribute(const char *name) { return node->plug(name).attribute()->object(); }

  host::Graph graph;
  host::Node *node = nullptr;
};

// Each case makes the same access before, during and after a fault, on one block. The first access
// can take plainAccess's short path. Arming the fault must close that path through uncheckedType,
// and ending it must give a normal access again.
TEST_F(MDataBlockFaultTest, AFaultInjectedAfterPlainAccessesStillFailsThem) {
  struct Case {
    HostCall call;
    const char *attribute;
  } cases[] = {{HostCall::InputValue, "uvCoord"},
               {HostCall::InputValue, "uCoord"},
               {HostCall::InputValue, "outColor"},
               {HostCall::OutputValue, "uvCoord"},
               {HostCall::OutputValue, "outColorG"}};
  MDataBlock block(node);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(access(block, c.call, attribute(c.attribute)), MStatus::kSuccess);
    {
      // The 0 skips no call and the true keeps the fault armed after it fires, so both accesses
      // below fail. kNotImplemented differs from the default kFailure, which shows that the
      // fault's own status reaches the caller.
      FaultScope fault(Fault{c.call, c.attribute, 0, true, MStatus::kNotImplemented});
      EXPECT_EQ(access(block, c.call, attribute(c.attribute)), MStatus::kNotImplemented);
      EXPECT_EQ(access(block, c.call, attribute(c.attribute)), MStatus::kNotImplemented);
      // Another attribute, or the other call, is not the fault's.
      EXPECT_EQ(access(block, c.call, attribute("vCoord")), MStatus::kSuccess);
      // A fault is matched by call as well as by name: with InputValue faulted on "uvCoord",
      // outputValue of "uvCoord" still succeeds.
      const HostCall other =
          c.call == HostCall::InputValue ? HostCall::OutputValue : HostCall::InputValue;
      EXPECT_EQ(access(block, other, attribute(c.attribute)), MStatus::kSuccess);
    }
    EXPECT_EQ(access(block, c.call, attribute(c.attribute)), MStatus::kSuccess);
  }
}

// A fault without the fourth field fires once and is then used up. The accesses after it must
// succeed without a call to clearFaults.
TEST_F(MDataBlockFaultTest, AConsumedFaultLeavesTheAccessesAfterItRight) {
  MDataBlock block(node);
  const MObject uv = attribute("uvCoord");
  // The 1 lets one matching call through: the first access succeeds, the second fails and the
  // three in the loop succeed.
  host::injectFault(Fault{HostCall::InputValue, "uvCoord", 1});
  EXPECT_EQ(access(block, HostCall::InputValue, uv), MStatus::kSuccess) << "skipped";
  EXPECT_EQ(access(block, HostCall::InputValue, uv), MStatus::kFailure);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(access(block, HostCall::InputValue, uv), MStatus::kSuccess);
  // Arming again after a fault was used up must work as it did the first time, here with nothing
  // skipped.
  host::injectFault(Fault{HostCall::InputValue, "uvCoord"});
  EXPECT_EQ(access(block, HostCall::InputValue, uv), MStatus::kFailure);
  EXPECT_EQ(access(block, HostCall::InputValue, uv), MStatus::kSuccess);
  // injectFault has no scope to end it, so the test clears what it armed.
  host::clearFaults();
}

/// A node type with one float, "late", registered while a fault is armed.
class LateNode : public MPxNode {
public:
  static void *creator() { return new LateNode(); }
  // Creates both attributes before adding either. The statics are overwritten at each
  // registration, so they refer to the attributes of the type registered last.
  static MStatus initialize() {
    MFnNumericAttribute numeric;
    aLate = numeric.create("late", "lt", MFnNumericData::kFloat, 0.5);
    aOther = numeric.create("other", "ot", MFnNumericData::kFloat, 0.25);
    if (MStatus status = addAttribute(aLate); !status)
      return status;
    return addAttribute(aOther);
  }
  static inline MObject aLate;
  static inline MObject aOther;
};

// Attributes made while a fault is armed must start out checked, since the refresh that arming
// caused ran before they existed.
TEST_F(MDataBlockFaultTest, ATypeRegisteredWhileAFaultIsArmedHasItsAccessesChecked) {
  // Gives each run in one process, as under --gtest_repeat, a name and id of its own: the first
  // registers "lateNode1" with id 0x7F021.
  static int round = 0;
  ++round;
  host::NodeTypeDescription description;
  description.name = "lateNode" + std::to_string(round);
  description.id = MTypeId(0x7F020u + static_cast<unsigned>(round));
  description.creator = &LateNode::creator;
  description.initialize = &LateNode::initialize;
  host::Node *late = nullptr;
  {
    // Armed before registerNodeType, so that initialize runs with the fault in place.
    FaultScope fault(Fault{HostCall::InputValue, "late", 0, true});
    ASSERT_TRUE(host::registerNodeType(description));
    late = graph.createNode(description.name);
    ASSERT_NE(late, nullptr);
    MDataBlock block(late);
    EXPECT_EQ(access(block, HostCall::InputValue, LateNode::aLate), MStatus::kFailure);
    EXPECT_EQ(access(block, HostCall::InputValue, LateNode::aOther), MStatus::kSuccess);
  }
  // With the fault ended, the value that was refused reads as its default, 0.5, on the same node.
  MDataBlock block(late);
  MStatus status;
  EXPECT_EQ(block.inputValue(LateNode::aLate, &status).asFloat(), 0.5f);
  EXPECT_EQ(status, MStatus::kSuccess);
}

// Membership is decided by resolve before faults are looked at, so the refusal has the same status
// in both rounds.
TEST_F(MDataBlockFaultTest, AnAttributeOfAnotherTypeIsRefusedWhetherOrNotFaultsAreArmed) {
  host::Node *other = graph.createNode("uvTexture");
  ASSERT_NE(other, nullptr);
  MDataBlock block(node);
  // An attribute of the type is every node's of the type.
  MDataBlock otherBlock(other);
  // The attribute was looked up through node but is used on other's block; it is accepted because
  // both nodes have the same type.
  EXPECT_EQ(access(otherBlock, HostCall::InputValue, attribute("uvCoord")), MStatus::kSuccess);
  MFnNumericAttribute numeric;
  // Made outside any type's initialize and never added to one, so node.has refuses it although it
  // is a real attribute.
  const MObject loose = numeric.create("loose", "lo", MFnNumericData::kFloat, 0.0);
  for (bool armed : {false, true}) {
    SCOPED_TRACE(armed);
    if (armed)
      host::injectFault(Fault{HostCall::CreateNode, "nothing", 0, true});
    EXPECT_EQ(access(block, HostCall::InputValue, loose), MStatus::kInvalidParameter);
    EXPECT_EQ(access(block, HostCall::OutputValue, loose), MStatus::kInvalidParameter);
    // A node's object has another kind than an attribute's. plainAccess must test the kind before
    // it casts the host data.
    EXPECT_EQ(access(block, HostCall::InputValue, node->object()), MStatus::kInvalidParameter);
  }
  host::clearFaults();
}

} // namespace
