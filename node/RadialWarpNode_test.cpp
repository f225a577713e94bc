// SPDX-License-Identifier: Apache-2.0
#include "AllocationCounter.h"
#include "ProbeTextureNode.h"
#include "RadialWarpNode.h"
#include "radial_remap.h"
#include "testsupport/float_bits.h"

#include <host/FaultInjection.h>
#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <host/StatusLog.h>
#include <maya/MDataBlock.h>
#include <maya/MFnNumericAttribute.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

using testsupport::bitsOf;
using testsupport::floatOfBits;

// The tests drive a radialWarp node inside a small host graph: they set "uvCoord" as a renderer
// would, pull "outColor", and compare the result with remapRadial and with the colour the probe
// texture gives at a known pair. Most fixture tests wire the texture in a loop, warp "uvCoord" to
// texture and texture "outColor" back to the warp, so one pull runs the whole path. Refused host
// calls are simulated with injected faults and judged by the returned status and the captured log.
// The node type registry is shared by all tests while each fixture has its own graph, so the
// fixture registers the type only if it is absent, and the initialize tests remove it first and
// register it again at the end.
MStatus registerRadialWarp() {
  host::NodeTypeDescription description;
  description.name = "radialWarp";
  description.id = RadialWarpNode::id;
  description.creator = &RadialWarpNode::creator;
  description.initialize = &RadialWarpNode::initialize;
  description.classification = "utility/general";
  return host::registerNodeType(description);
}

/// A radialWarp node, and a uvTexture whose "uvCoord" comes from the warp node and whose
/// "outColor" feeds the warp node's "color".
class RadialWarpNodeTest : public ::testing::Test {
protected:
  // A failed ASSERT here also keeps the test body from running, so the tests can use warp without
  // checking it for null.
  void SetUp() override {
    ASSERT_TRUE(ProbeTextureNode::registerType());
    if (host::findNodeType("radialWarp") == nullptr) {
      ASSERT_TRUE(registerRadialWarp());
    }
    warp = graph.createNode("radialWarp");
    ASSERT_NE(warp, nullptr);
  }
  // Faults injected without a FaultScope stay active until cleared. TearDown runs even after a
  // failed ASSERT, so they cannot leak into the next test.
  void TearDown() override { host::clearFaults(); }

  // The checks are EXPECT because ASSERT can only be used in functions returning void. Both
  // connections are needed: the first gives the texture its coordinates from the node, the second
  // brings its colour back.
  host::Node *connectTexture(const char *into = "color") {
    host::Node *texture = graph.createNode("uvTexture");
    EXPECT_TRUE(graph.connect(warp->plug("uvCoord"), texture->plug("uvCoord")));
    EXPECT_TRUE(graph.connect(texture->plug("outColor"), warp->plug(into)));
    return texture;
  }

  // Calls the node's compute directly instead of pulling the plug. It therefore runs whether or
  // not the plug is dirty, works for plugs that are inputs, and hands back the status, which
  // getColor() does not.
  MStatus compute(const char *plugName = "outColor") {
    MDataBlock block(warp);
    return warp->userNode()->compute(warp->plug(plugName).toMPlug(), block);
  }

  /// Puts a value in "outColor" without marking it clean, to see whether compute writes it.
  void presetOutColor(const MFloatVector &value) {
    // The temporary data block lives until the end of the full expression, so the reference is
    // still valid when the value is assigned.
    MDataBlock(warp).outputValue(RadialWarpNode::aOutColor).asFloatVector() = value;
  }

  // Made afresh for each test, so values and connections do not carry over, though the registered
  // type does.
  host::Graph graph;
  host::Node *warp = nullptr;
};

TEST_F(RadialWarpNodeTest, AttributeTableNamesKindsDefaultsAndFlags) {
  struct Row {
    const char *name;
    const char *shortName;
    MFnNumericData::Type type;
    double defaultValue;
    bool color, readable, writable, storable, hidden, renderSource;
  };
  // The rows follow the order in which the attributes are added, since they are matched by index.
  // The second_order default is written as a float because the comparison is exact: -0.45f widened
  // to double is about -0.449999988, which does not equal the double -0.45.
  const Row rows[] = {
      {"work", "wrk", MFnNumericData::kBoolean, 1.0, false, true, true, true, false, false},
      {"first_order", "fr", MFnNumericData::kFloat, 0.5, false, true, true, true, false, false},
      {"second_order", "sc", MFnNumericData::kFloat, -0.45f, false, true, true, true, false, false},
      {"color", "c", MFnNumericData::k3Float, 0.0, true, true, true, false, false, false},
      {"fillcolor", "fc", MFnNumericData::k3Float, 0.0, true, true, true, true, false, false},
      {"uvCoord", "uv", MFnNumericData::k2Float, 0.0, false, true, true, false, true, true},
      {"outColor", "oc", MFnNumericData::k3Float, 0.0, true, true, false, true, false, false},
  };
  const host::NodeType &type = warp->type();
  // Only top-level attributes are in this list; the components of a compound hang from their
  // parent and are checked further down. The assertion also keeps the indexing in the loop within
  // bounds.
  ASSERT_EQ(type.attributes.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row &row = rows[i];
    SCOPED_TRACE(row.name);
    MFnNumericAttribute fn(type.attributes[i]->object());
    EXPECT_STREQ(fn.name().asChar(), row.name);
    EXPECT_STREQ(fn.shortName().asChar(), row.shortName);
    EXPECT_EQ(fn.unitType(), row.type);
    EXPECT_EQ(fn.isUsedAsColor(), row.color);
    // A value that is no attribute's default, so a getDefault that succeeds without writing
    // anything cannot pass as a default of 0.
    double value = -99.0;
    ASSERT_TRUE(fn.getDefault(value));
    EXPECT_EQ(value, row.defaultValue);
    EXPECT_EQ(fn.isReadable(), row.readable);
    EXPECT_EQ(fn.isWritable(), row.writable);
    EXPECT_EQ(fn.isStorable(), row.storable);
    EXPECT_EQ(fn.isHidden(), row.hidden);
    EXPECT_EQ(fn.isRenderSource(), row.renderSource);
  }
  // Maya's binary scene files identify a node type by this number, so changing it would leave
  // saved scenes unable to find the node.
  EXPECT_EQ(RadialWarpNode::id.id(), 0x5001Au);
  // The first and last entries tie the static members to the registered attributes: compute finds
  // its data through these members, not through names.
  EXPECT_EQ(type.attributes[0]->object(), RadialWarpNode::aWork);
  EXPECT_EQ(type.attributes[6]->object(), RadialWarpNode::aOutColor);

  // Children: the pair's two floats (default 0) and each colour's R/G/B.
  const host::Attribute &uv = *type.attributes[5];
  ASSERT_EQ(uv.children.size(), 2u);
  EXPECT_EQ(uv.children[0]->name + "/" + uv.children[0]->shortName, "uCoord/u");
  EXPECT_EQ(uv.children[1]->name + "/" + uv.children[1]->shortName, "vCoord/v");
  EXPECT_EQ(uv.children[0]->defaultValue.scalar, 0.0f);
  EXPECT_TRUE(uv.children[0]->storable) << "flags are set on the compound, not its children";
  const host::Attribute &out = *type.attributes[6];
  ASSERT_EQ(out.children.size(), 3u);
  EXPECT_EQ(out.children[2]->name + "/" + out.children[2]->shortName, "outColorB/ocb");

  // A new node holds the defaults.
  EXPECT_TRUE(warp->plug("work").getBool());
  EXPECT_EQ(warp->plug("first_order").getFloat(), 0.5f);
  EXPECT_EQ(warp->plug("second_order").getFloat(), -0.45f);
}

TEST_F(RadialWarpNodeTest, EveryInputDirtiesOutColorAndUvCoordNotItself) {
  const host::Plug outColor = warp->plug("outColor");
  struct Input {
    const char *name;
    MStatus (*set)(const host::Plug &);
  };
  // The lambdas capture nothing, so they convert to plain function pointers. The first row turns
  // "work" off and it stays off, so the later rows also show that dirtying follows the declared
  // dependencies and not the branch compute takes: "fillcolor" still dirties "outColor" although
  // it is not read in that mode.
  const Input inputs[] = {
      {"work", [](const host::Plug &p) { return p.setBool(false); }},
      {"first_order", [](const host::Plug &p) { return p.setFloat(0.25f); }},
      {"second_order", [](const host::Plug &p) { return p.setFloat(0.1f); }},
      {"color", [](const host::Plug &p) { return p.setColor(MFloatVector(1, 0, 0)); }},
      {"fillcolor", [](const host::Plug &p) { return p.setColor(MFloatVector(0, 1, 0)); }},
      {"uvCoord", [](const host::Plug &p) { return p.setFloat2(0.6f, 0.4f); }},
  };
  for (const Input &input : inputs) {
    SCOPED_TRACE(input.name);
    // Pulling the output cleans it, so the dirtiness seen after the set comes from this one input.
    outColor.getColor();
    ASSERT_FALSE(outColor.isDirty());
    const host::Plug plug = warp->plug(input.name);
    ASSERT_TRUE(input.set(plug));
    EXPECT_TRUE(outColor.isDirty());
    EXPECT_FALSE(plug.isDirty());
  }
  // "uvCoord" is declared as affecting itself, the pair the node writes for the pull: the host
  // counts it among the values the node computes (and "work", say, not).
  const host::NodeType &type = warp->type();
  EXPECT_TRUE(type.computed[static_cast<std::size_t>(type.findAttribute("uvCoord")->slot)]);
  EXPECT_FALSE(type.computed[static_cast<std::size_t>(type.findAttribute("work")->slot)]);
  // The self-dependency of "uvCoord" keeps the pair a renderer set, and pulling it computes
  // nothing.
  EXPECT_TRUE(warp->plug("uvCoord").setFloat2(0.3f, 0.2f));
  const auto pair = warp->plug("uvCoord").getFloat2();
  EXPECT_EQ(pair[0], 0.3f);
  EXPECT_EQ(pair[1], 0.2f);
}

TEST_F(RadialWarpNodeTest, PlugsOtherThanOutColorAnswerUnknownParameterTouchingNothing) {
  connectTexture();
  // Any access to the data block would fail and be reported.
  host::injectFault({host::HostCall::InputValue, "", 0, true});
  host::injectFault({host::HostCall::OutputValue, "", 0, true});
  host::StatusCapture log;
  // The counter is static and keeps counting across nodes and tests, so only the difference means
  // anything.
  const int computes = ProbeTextureNode::computeCount;
  // The names cover whole compounds, single components and plain scalars. "colorR" and
  // "fillcolorB" show that being a colour component is not enough: the parent has to be
  // "outColor".
  for (const char *name :
       {"uvCoord", "uCoord", "work", "first_order", "color", "colorR", "fillcolorB"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(compute(name), MStatus::kUnknownParameter);
  }
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(ProbeTextureNode::computeCount, computes);
}

TEST_F(RadialWarpNodeTest, ChildOfOutColorComputesTheWholeColour) {
  connectTexture();
  ASSERT_TRUE(warp->plug("uvCoord").setFloat2(0.7f, 0.5f));
  const RadialRemap m = remapRadial(0.7f, 0.5f, 0.5f, -0.45f);
  EXPECT_EQ(warp->plug("outColorG").getFloat(), m.v);
  // Asking for one component has to fill and clean the whole colour, or the other two would need
  // computes of their own or be served stale.
  EXPECT_FALSE(warp->plug("outColor").isDirty());
  // The stored value is read without evaluating the plug, so the check cannot trigger the compute
  // it is meant to verify.
  EXPECT_TRUE(warp->plug("outColor").storedColor() == ProbeTextureNode::colourAt(m.u, m.v));
}

TEST_F(RadialWarpNodeTest, OutColorIsTheTextureAtTheWarpedPairOrTheFill) {
  connectTexture();
  ASSERT_TRUE(warp->plug("fillcolor").setColor(MFloatVector(0.1f, 0.2f, 0.3f)));
  struct Case {
    float u, v, firstOrder, secondOrder;
  };
  // The rows cover the centre, where the distance is 0, points along one axis and off both, a
  // point far outside the unit square, and the two neighbouring floats on either side of the edge.
  // Just below 1 neighbouring floats are about 0.00000006 apart, so those two rows tell "greater
  // than 1" from "at least 1".
  const Case cases[] = {
      {0.7f, 0.5f, 0.5f, -0.45f},
      {0.5f, 0.7f, 0.5f, -0.45f},
      {0.9f, 0.5f, 0.5f, -0.45f},
      {0.0f, 0.5f, 0.5f, -0.45f},
      {1.0f, 1.0f, 0.5f, -0.45f},
      {0.2f, 0.9f, 0.0f, 0.0f},
      {0.5f, 0.5f, 0.5f, -0.45f},
      {2.0f, 0.5f, 0.5f, -0.45f},
      {floatOfBits(0x3F76F539u), 0.5f, 0.5f, -0.45f}, // R exactly 1: inside
      {floatOfBits(0x3F76F53Au), 0.5f, 0.5f, -0.45f}, // one ulp further: outside
      {0.95f, 0.1f, -0.8f, 0.6f},
  };
  for (const Case &c : cases) {
    // The node keeps its values from row to row, so both coefficients are set each time, even
    // where a row uses the defaults.
    ASSERT_TRUE(warp->plug("first_order").setFloat(c.firstOrder));
    ASSERT_TRUE(warp->plug("second_order").setFloat(c.secondOrder));
    ASSERT_TRUE(warp->plug("uvCoord").setFloat2(c.u, c.v));
    const MFloatVector got = warp->plug("outColor").getColor();
    const RadialRemap m = remapRadial(c.u, c.v, c.firstOrder, c.secondOrder);
    // The expected colour is built with remapRadial and not from literal numbers, so these rows
    // check what the node does with a warped pair, not the warp formula itself.
    const MFloatVector want =
        m.outside ? MFloatVector(0.1f, 0.2f, 0.3f) : ProbeTextureNode::colourAt(m.u, m.v);
    EXPECT_TRUE(got == want) << "at (" << c.u << ", " << c.v << ") got (" << got.x << ", " << got.y
                             << ", " << got.z << ") want (" << want.x << ", " << want.y << ", "
                             << want.z << ")";
    const auto after = warp->plug("uvCoord").storedFloat2();
    // Comparing bits demands that the original pair is put back exactly. Getting it by undoing the
    // warp arithmetically could be off in the last place, and a plain comparison would also take
    // -0 for 0.
    EXPECT_EQ(bitsOf(after[0]), bitsOf(c.u))
        << "uvCoord written back at (" << c.u << ", " << c.v << ")";
    EXPECT_EQ(bitsOf(after[1]), bitsOf(c.v))
        << "uvCoord written back at (" << c.u << ", " << c.v << ")";
  }
  // Confirms that the edge row really sits on the edge. If the formula's rounding changes, this
  // fails and tells that the two bit patterns above have to be chosen again.
  EXPECT_EQ(bitsOf(remapRadial(floatOfBits(0x3F76F539u), 0.5f, 0.5f, -0.45f).scaledRadius),
            bitsOf(1.0f));
}

// Both textures take their coordinates from the same "uvCoord", but the fill belongs to the
// unwarped sample. The node must therefore pull "fillcolor" while the plug holds the original
// pair, here (0.05, 0.95).
TEST_F(RadialWarpNodeTest, FillTextureSeesTheSamplesOwnPair) {
  host::Node *fill = graph.createNode("uvTexture");
  ASSERT_TRUE(graph.connect(warp->plug("uvCoord"), fill->plug("uvCoord")));
  ASSERT_TRUE(graph.connect(fill->plug("outColor"), warp->plug("fillcolor")));
  connectTexture();
  ASSERT_TRUE(warp->plug("uvCoord").setFloat2(0.05f, 0.95f));
  // Guards the premise: inside the circle the fill would not be used and the next check would say
  // nothing about it.
  ASSERT_TRUE(remapRadial(0.05f, 0.95f, 0.5f, -0.45f).outside);
  EXPECT_TRUE(warp->plug("outColor").getColor() == ProbeTextureNode::colourAt(0.05f, 0.95f));
}

TEST_F(RadialWarpNodeTest, WorkOffPassesColourThroughAndLeavesUvCoord) {
  host::Node *texture = connectTexture();
  ASSERT_TRUE(texture->plug("uvCoord").isConnectedAsDestination());
  ASSERT_TRUE(warp->plug("work").setBool(false));
  ASSERT_TRUE(warp->plug("uvCoord").setFloat2(0.9f, 0.05f));
  EXPECT_TRUE(warp->plug("outColor").getColor() == ProbeTextureNode::colourAt(0.9f, 0.05f));
  const auto pair = warp->plug("uvCoord").storedFloat2();
  EXPECT_EQ(pair[0], 0.9f);
  EXPECT_EQ(pair[1], 0.05f);

  // Unconnected "color" passes through bit for bit; the coefficients are still read.
  host::Graph other;
  host::Node *plain = other.createNode("radialWarp");
  ASSERT_TRUE(plain->plug("work").setBool(false));
  // The largest float below 1, a negative value and the smallest positive denormal: clamping,
  // rescaling or flushing to zero on the way through would change at least one of them.
  const MFloatVector odd(floatOfBits(0x3F7FFFFFu), -2.5f, floatOfBits(0x00000001u));
  ASSERT_TRUE(plain->plug("color").setColor(odd));
  EXPECT_TRUE(plain->plug("outColor").getColor() == odd);
  ASSERT_TRUE(plain->plug("first_order").setFloat(0.3f));
  host::FaultScope fault({host::HostCall::InputValue, "second_order"});
  host::StatusCapture log;
  MDataBlock block(plain);
  // The fault names no status, so the refusal comes back as kFailure. "first_order" is read
  // successfully before it, and the log shows that only the refused read is reported.
  EXPECT_EQ(plain->userNode()->compute(plain->plug("outColor").toMPlug(), block),
            MStatus::kFailure);
  EXPECT_EQ(log.text(), "compute getting second attr: Failure\n");
}

TEST_F(RadialWarpNodeTest, ComputeFailuresReportRestoreAndWriteNothing) {
  struct Case {
    host::HostCall call;
    const char *attribute;
    float u, v;
    bool work;
    const char *message;
  };
  using host::HostCall;
  // The pair (0, 0) warps outside the circle, which is what makes compute read "fillcolor"; the
  // other rows stay inside. The messages are matched literally: "work" is reported as "shift", and
  // reading and writing "uvCoord" share one text.
  const Case cases[] = {
      {HostCall::InputValue, "work", 0.7f, 0.5f, true, "compute getting shift attr"},
      {HostCall::InputValue, "first_order", 0.7f, 0.5f, true, "compute getting first attr"},
      {HostCall::InputValue, "second_order", 0.7f, 0.5f, true, "compute getting second attr"},
      {HostCall::InputValue, "uvCoord", 0.7f, 0.5f, true, "compute getting uv attr"},
      {HostCall::OutputValue, "uvCoord", 0.7f, 0.5f, true, "compute getting uv attr"},
      {HostCall::InputValue, "color", 0.7f, 0.5f, true, "compute getting color attr"},
      {HostCall::InputValue, "color", 0.7f, 0.5f, false, "compute getting color attr"},
      {HostCall::InputValue, "fillcolor", 0.0f, 0.0f, true, "compute getting fillcolor attr"},
      {HostCall::OutputValue, "outColor", 0.7f, 0.5f, true, "compute setting outColor attr"},
      {HostCall::OutputValue, "outColor", 0.7f, 0.5f, false, "compute setting outColor attr"},
  };
  host::Node *texture = connectTexture();
  const MFloatVector sentinel(7.0f, 8.0f, 9.0f);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(warp->plug("work").setBool(c.work));
    ASSERT_TRUE(warp->plug("uvCoord").setFloat2(c.u, c.v));
    presetOutColor(sentinel);
    host::StatusCapture log;
    {
      // The attribute is qualified with the node's name because the texture also has a "uvCoord"
      // and an "outColor", whose accesses must go through. A status other than the default
      // kFailure shows that compute passes on the host's own status.
      host::FaultScope fault(
          {c.call, warp->name() + "." + c.attribute, 0, false, MStatus::kInsufficientMemory});
      EXPECT_EQ(compute(), MStatus::kInsufficientMemory);
    }
    EXPECT_EQ(log.text(), std::string(c.message) + ": Insufficient memory\n");
    EXPECT_TRUE(warp->plug("outColor").storedColor() == sentinel);
    // The plug must stay dirty after a failure, or the host would take the old value for a valid
    // result and not ask again.
    EXPECT_TRUE(warp->plug("outColor").isDirty());
    const auto pair = warp->plug("uvCoord").storedFloat2();
    EXPECT_EQ(pair[0], c.u);
    EXPECT_EQ(pair[1], c.v);
    // The texture is then pulled at the sample's own pair again.
    EXPECT_TRUE(texture->plug("uvCoord").getFloat2() == (std::array<float, 2>{c.u, c.v}));
  }
}

TEST_F(RadialWarpNodeTest, ReadsItsInputsInOrderAndStopsAtTheFirstRefused) {
  // Each row refuses two accesses, the first with one status and the second with another: the
  // compute returns the status of the one it makes first and reports only that. With "work" off
  // the coefficients are still read, and neither "uvCoord" nor "fillcolor" is (the rows whose
  // first access is not made report the second).
  struct Access {
    host::HostCall call;
    const char *attribute;
  };
  struct Case {
    bool work;
    float u, v; ///< (0.7, 0.5) warps inside the circle, (0, 0) beyond it
    Access first, second;
    const char *message; ///< of the access made first
    // Rows that leave this out get true. In the row with "work" off that refuses reading "uvCoord"
    // and then "color", the first access is not made, so the result is kInvalidParameter with the
    // colour message.
    bool firstIsMade = true;
  };
  using host::HostCall;
  const Access work{HostCall::InputValue, "work"};
  const Access firstOrder{HostCall::InputValue, "first_order"};
  const Access secondOrder{HostCall::InputValue, "second_order"};
  const Access uvIn{HostCall::InputValue, "uvCoord"};
  const Access uvOut{HostCall::OutputValue, "uvCoord"};
  const Access color{HostCall::InputValue, "color"};
  const Access fill{HostCall::InputValue, "fillcolor"};
  const Access out{HostCall::OutputValue, "outColor"};
  // Within a mode the rows form a chain, the second access of one being the first of the next.
  // With "work" on and the pair inside, they fix the order work, first_order, second_order,
  // uvCoord read, uvCoord write, color, outColor.
  const Case cases[] = {
      {true, 0.7f, 0.5f, work, firstOrder, "compute getting shift attr"},
      {true, 0.7f, 0.5f, firstOrder, secondOrder, "compute getting first attr"},
      {true, 0.7f, 0.5f, secondOrder, uvIn, "compute getting second attr"},
      {true, 0.7f, 0.5f, uvIn, uvOut, "compute getting uv attr"},
      {true, 0.7f, 0.5f, uvOut, color, "compute getting uv attr"},
      {true, 0.7f, 0.5f, color, out, "compute getting color attr"},
      {true, 0.0f, 0.0f, uvOut, fill, "compute getting uv attr"},
      {true, 0.0f, 0.0f, fill, out, "compute getting fillcolor attr"},
      {false, 0.7f, 0.5f, work, firstOrder, "compute getting shift attr"},
      {false, 0.7f, 0.5f, firstOrder, secondOrder, "compute getting first attr"},
      {false, 0.7f, 0.5f, secondOrder, color, "compute getting second attr"},
      {false, 0.7f, 0.5f, uvIn, color, "compute getting color attr", false},
      {false, 0.0f, 0.0f, uvOut, color, "compute getting color attr", false},
      {false, 0.0f, 0.0f, fill, color, "compute getting color attr", false},
      {false, 0.7f, 0.5f, color, out, "compute getting color attr"},
  };
  connectTexture();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.work ? "work on, " : "work off, ") + c.first.attribute + " then " +
                 c.second.attribute);
    ASSERT_TRUE(warp->plug("work").setBool(c.work));
    ASSERT_TRUE(warp->plug("uvCoord").setFloat2(c.u, c.v));
    host::StatusCapture log;
    {
      host::FaultScope scope;
      // The two faults differ only in target and status, so the returned status tells which access
      // came first even where two accesses share a message.
      host::injectFault({c.first.call, warp->name() + "." + c.first.attribute, 0, false,
                         MStatus::kInsufficientMemory});
      host::injectFault({c.second.call, warp->name() + "." + c.second.attribute, 0, false,
                         MStatus::kInvalidParameter});
      EXPECT_EQ(compute(),
                c.firstIsMade ? MStatus::kInsufficientMemory : MStatus::kInvalidParameter);
    }
    EXPECT_EQ(log.text(), std::string(c.message) + (c.firstIsMade ? ": Insufficient memory\n"
                                                                  : ": Invalid parameter\n"));
  }
}

TEST_F(RadialWarpNodeTest, CreatorGivesNullWhenMemoryRunsOut) {
  // The host takes a null node as out of memory; an exception would cross the host's C++ API.
  void *node = nullptr;
  bool threw = false;
  // From here even the first allocation fails, so nothing but creator() runs until the limit is
  // lifted. The outcome is kept in plain variables because the test framework may allocate when it
  // checks or reports.
  failAllocationsFrom(1);
  try {
    node = RadialWarpNode::creator();
  } catch (const std::bad_alloc &) {
    threw = true;
  }
  failAllocationsFrom(0);
  EXPECT_FALSE(threw);
  EXPECT_EQ(node, nullptr);
  // And with memory, a node.
  void *made = RadialWarpNode::creator();
  ASSERT_NE(made, nullptr);
  // creator() returns void *, and deleting through that type is undefined, so the pointer is cast
  // back first. No graph holds this node, so the test has to free it.
  delete static_cast<RadialWarpNode *>(made);
}

TEST_F(RadialWarpNodeTest, PerSamplePathAllocatesNothing) {
  connectTexture();
  host::Node *fill = graph.createNode("uvTexture");
  ASSERT_TRUE(graph.connect(warp->plug("uvCoord"), fill->plug("uvCoord")));
  ASSERT_TRUE(graph.connect(fill->plug("outColor"), warp->plug("fillcolor")));
  const host::Plug uv = warp->plug("uvCoord");
  const host::Plug out = warp->plug("outColor");
  uv.setFloat2(0.25f, 0.5f); // the first evaluation after connecting may build the host's caches
  out.getColor();
  const long probe = allocationCount();
  // Proves that the counter works, since a counter stuck at one value would let the real check
  // pass. The node stays unconnected and takes no part in the loop.
  graph.createNode("uvTexture");
  ASSERT_GT(allocationCount(), probe) << "the counter sees the host's allocations";
  const long before = allocationCount();
  float sum = 0.0f;
  // The pair runs from (0, 1), as far from the centre as a corner can be, through (0.5, 0.75) at i
  // = 500, which is inside the circle. Both the colour branch and the fill branch are therefore
  // measured.
  for (int i = 0; i < 1000; ++i) {
    const float t = static_cast<float>(i) / 1000.0f;
    uv.setFloat2(t, 1.0f - t * t);
    sum += out.getColor().x;
  }
  // Using the sum in the message keeps the pulled colours from being unused results. The check
  // stands after the loop so that the framework's own allocations are not counted.
  EXPECT_EQ(allocationCount() - before, 0) << "checksum " << sum;
}

TEST_F(RadialWarpNodeTest, ASampleDirtiesEverythingDownstreamWalkingItsSlotsOnceAtMost) {
  // A sample: the renderer sets "uvCoord", which dirties the texture and "outColor"; the compute
  // writes the warped pair, pulls the texture and writes the sample's pair back, which dirties
  // the texture again. Of the two writes that follow a cleaning, one has only "outColor" to dirty
  // again and needs no walk over the slots downstream.
  host::Node *texture = connectTexture();
  const host::Plug uv = warp->plug("uvCoord");
  const host::Plug out = warp->plug("outColor");
  const host::Plug downstream[] = {out, warp->plug("color"), texture->plug("uvCoord"),
                                   texture->plug("outColor")};
  // Brings the graph to the state each row starts from: "outColor" clean, and the texture left
  // dirty by the pair written back.
  uv.setFloat2(0.5f, 0.5f);
  out.getColor();
  struct Case {
    float u, v;
    std::uint64_t walks; ///< inside the circle the texture is pulled, outside it is not
  };
  // Setting the pair needs no walk, as the texture is still dirty from the row before. Inside the
  // circle the pull cleans the texture and writing the pair back dirties it again, which costs one
  // walk. Outside, the texture is not pulled and stays dirty, so the count is 0.
  const Case cases[] = {{0.3f, 0.6f, 1}, {0.98f, 0.02f, 0}, {0.5f, 0.25f, 1}, {0.02f, 0.97f, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.u) + ", " + std::to_string(c.v));
    const std::uint64_t walks = graph.walks();
    ASSERT_TRUE(uv.setFloat2(c.u, c.v));
    for (const host::Plug &plug : downstream)
      EXPECT_TRUE(plug.isDirty()) << plug.attribute()->name;
    const RadialRemap m = remapRadial(c.u, c.v, 0.5f, -0.45f);
    // Nothing sets "fillcolor" in this test, so outside the circle the expected colour is its
    // default, black.
    const MFloatVector expected = m.outside ? MFloatVector() : ProbeTextureNode::colourAt(m.u, m.v);
    EXPECT_TRUE(out.getColor() == expected);
    EXPECT_EQ(graph.walks() - walks, c.walks);
    EXPECT_FALSE(out.isDirty());
    EXPECT_TRUE(texture->plug("outColor").isDirty()) << "the pair written back dirties it";
    const auto pair = uv.storedFloat2();
    EXPECT_EQ(pair[0], c.u);
    EXPECT_EQ(pair[1], c.v);
  }
}

TEST(RadialWarpNodeInitialize, FailuresStopAtTheStepAndReportIt) {
  struct Case {
    host::HostCall call;
    const char *attribute;
    int skip;
    const char *message;
  };
  using host::HostCall;
  // The last row's skip of 1 lets the first declaration for "uvCoord" pass and refuses the second,
  // since it affects both "outColor" and itself. "outColor" is the one attribute here whose create
  // reports its own failure.
  const Case cases[] = {
      {HostCall::AddAttribute, "work", 0, "addAttribute work"},
      {HostCall::AddAttribute, "first_order", 0, "addAttribute first"},
      {HostCall::AddAttribute, "second_order", 0, "addAttribute dist"},
      {HostCall::AddAttribute, "color", 0, "addAttribute inColor"},
      {HostCall::AddAttribute, "fillcolor", 0, "addAttribute fillColor"},
      {HostCall::AddAttribute, "uvCoord", 0, "addAttribute uv"},
      {HostCall::CreateColor, "outColor", 0, "initialize create outColor attribute"},
      {HostCall::AddAttribute, "outColor", 0, "addAttribute(outColor)"},
      {HostCall::AttributeAffects, "work", 0, "attributeAffects"},
      {HostCall::AttributeAffects, "first_order", 0, "attributeAffects"},
      {HostCall::AttributeAffects, "second_order", 0, "attributeAffects"},
      {HostCall::AttributeAffects, "color", 0, "attributeAffects"},
      {HostCall::AttributeAffects, "fillcolor", 0, "attributeAffects"},
      {HostCall::AttributeAffects, "uvCoord", 0, "attributeAffects"},
      {HostCall::AttributeAffects, "uvCoord", 1, "attributeAffects"},
  };
  // Tests may run in any order, so the type may already be registered. It has to go first, or
  // registering would not run initialize afresh.
  if (host::findNodeType("radialWarp") != nullptr) {
    ASSERT_TRUE(host::deregisterNodeType(RadialWarpNode::id));
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    host::StatusCapture log;
    {
      host::FaultScope fault({c.call, c.attribute, c.skip});
      EXPECT_EQ(registerRadialWarp(), MStatus::kFailure);
    }
    EXPECT_EQ(log.text(), std::string(c.message) + ": Failure\n");
    // A failed registration must leave no type behind, or the next row could not register the same
    // name.
    EXPECT_EQ(host::findNodeType("radialWarp"), nullptr);
  }
  // After all the refused attempts a plain registration must still succeed, which shows that none
  // of them left anything in the way.
  ASSERT_TRUE(registerRadialWarp());
}

TEST(RadialWarpNodeInitialize, AddsAttributesAndDependenciesInOrder) {
  // Each row refuses two steps, the first with one status and the second with another: initialize
  // stops at the one it takes first, with that status and its report.
  struct Case {
    host::HostCall call;
    const char *first, *second;
    const char *message; ///< of the first
  };
  using host::HostCall;
  // Each row's second step is the next row's first, so six rows fix the order of the seven
  // addAttribute calls and five rows that of the dependencies. The dependency failures share one
  // message, so there only the status tells which came first.
  const Case cases[] = {
      {HostCall::AddAttribute, "work", "first_order", "addAttribute work"},
      {HostCall::AddAttribute, "first_order", "second_order", "addAttribute first"},
      {HostCall::AddAttribute, "second_order", "color", "addAttribute dist"},
      {HostCall::AddAttribute, "color", "fillcolor", "addAttribute inColor"},
      {HostCall::AddAttribute, "fillcolor", "uvCoord", "addAttribute fillColor"},
      {HostCall::AddAttribute, "uvCoord", "outColor", "addAttribute uv"},
      {HostCall::AttributeAffects, "work", "first_order", "attributeAffects"},
      {HostCall::AttributeAffects, "first_order", "second_order", "attributeAffects"},
      {HostCall::AttributeAffects, "second_order", "color", "attributeAffects"},
      {HostCall::AttributeAffects, "color", "fillcolor", "attributeAffects"},
      {HostCall::AttributeAffects, "fillcolor", "uvCoord", "attributeAffects"},
  };
  if (host::findNodeType("radialWarp") != nullptr) {
    ASSERT_TRUE(host::deregisterNodeType(RadialWarpNode::id));
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    host::StatusCapture log;
    {
      host::FaultScope scope;
      host::injectFault({c.call, c.first, 0, false, MStatus::kInsufficientMemory});
      host::injectFault({c.call, c.second, 0, false, MStatus::kInvalidParameter});
      EXPECT_EQ(registerRadialWarp(), MStatus::kInsufficientMemory);
    }
    EXPECT_EQ(log.text(), std::string(c.message) + ": Insufficient memory\n");
    EXPECT_EQ(host::findNodeType("radialWarp"), nullptr);
  }
  ASSERT_TRUE(registerRadialWarp());
}

TEST(RadialWarpNodeInitialize, CreatesWhoseStatusIsNotTakenFailAtTheirAddAttribute) {
  // initialize passes no status to these creates; the null attribute a failed one returns is
  // refused by the addAttribute that follows, which initialize does check.
  struct Case {
    host::HostCall call;
    const char *attribute;
    const char *message;
  };
  using host::HostCall;
  // A failed "uCoord" or "vCoord" shows up only when "uvCoord" is added, because the pair is built
  // from them.
  const Case cases[] = {
      {HostCall::CreateNumeric, "work", "addAttribute work"},
      {HostCall::CreateNumeric, "first_order", "addAttribute first"},
      {HostCall::CreateNumeric, "second_order", "addAttribute dist"},
      {HostCall::CreateColor, "color", "addAttribute inColor"},
      {HostCall::CreateColor, "fillcolor", "addAttribute fillColor"},
      {HostCall::CreateNumeric, "uCoord", "addAttribute uv"},
      {HostCall::CreateNumeric, "vCoord", "addAttribute uv"},
      {HostCall::CreateNumeric, "uvCoord", "addAttribute uv"},
  };
  if (host::findNodeType("radialWarp") != nullptr) {
    ASSERT_TRUE(host::deregisterNodeType(RadialWarpNode::id));
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + ": " + c.message);
    host::StatusCapture log;
    {
      host::FaultScope fault({c.call, c.attribute});
      // The injected create failure carries the default kFailure, yet kInvalidParameter is
      // expected: that is addAttribute's answer to a null attribute, which proves that the
      // create's own status was not the one returned.
      EXPECT_EQ(registerRadialWarp(), MStatus::kInvalidParameter);
    }
    EXPECT_EQ(log.text(), std::string(c.message) + ": Invalid parameter\n");
    EXPECT_EQ(host::findNodeType("radialWarp"), nullptr);
  }
  ASSERT_TRUE(registerRadialWarp());
}

} // namespace
