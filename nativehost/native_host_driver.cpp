// SPDX-License-Identifier: Apache-2.0
// The loader of the minimal native-ABI host, run under Wine.
//
// Why this host exists: the host application on 32-bit Windows is built with the platform's
// native compiler, whose C++ ABI (MSVC name decoration, one vtable slot for the destructor, sret
// and thiscall conventions) is not mingw-w64's. The stand-in host in host/ is built by mingw-w64,
// so its loading of the module proves nothing about the native ABI. This host's OpenMaya.dll and
// Foundation.dll are built with the same clang target as the native-ABI radialWarp.mll, from the
// same host/include/maya headers but with their own small implementation, and this program loads
// the module as the host's loader does: LoadLibrary, MApiVersion, initializePlugin, the
// registered attributes and dependencies, a node from its creator, compute through the vtable,
// deletion through the virtual destructor, uninitializePlugin, FreeLibrary.
//
// Prints one line per failed check and a summary; exits non-zero when any check failed.
#include "NativeHost.h"
#include "crt.h"
#include "radial_remap.h"
#include "radial_remap_bit_cases.h"

#include <maya/MDataBlock.h>
#include <maya/MFnNumericData.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

extern "C" {
__declspec(dllimport) void *__stdcall LoadLibraryA(const char *name);
__declspec(dllimport) void *__stdcall GetProcAddress(void *module, const char *name);
__declspec(dllimport) int __stdcall FreeLibrary(void *module);
}

namespace {

const char *const kModule = "radialWarp.mll";
int failures = 0;
/// Made by the program's start-up code (a dynamic initialiser): null had that not run.
NhPlugin *const kPlugin = nh_new_plugin();

bool check(bool ok, const char *what, const char *detail = "") {
  if (!ok) {
    printf("FAIL: %s %s\n", what, detail);
    ++failures;
  }
  return ok;
}

unsigned int bitsOf(float value) {
  unsigned int bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

float fromBits(unsigned int bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

/// Bit-exact, except that any NaN matches any NaN.
bool sameBits(float actual, float expected) {
  if (expected != expected)
    return actual != actual;
  return bitsOf(actual) == bitsOf(expected);
}

void checkFloat(float actual, float expected, const char *what, const char *where) {
  if (!sameBits(actual, expected)) {
    printf("FAIL: %s at %s: got %.9g (0x%08X), expected %.9g (0x%08X)\n", what, where,
           static_cast<double>(actual), bitsOf(actual), static_cast<double>(expected),
           bitsOf(expected));
    ++failures;
  }
}

void checkBitTable() {
  const int count = sizeof kRadialRemapBitCases / sizeof kRadialRemapBitCases[0];
  for (int i = 0; i < count; ++i) {
    const RadialRemapBitCase &c = kRadialRemapBitCases[i];
    const RadialRemap m =
        remapRadial(fromBits(c.u), fromBits(c.v), fromBits(c.firstOrder), fromBits(c.secondOrder));
    checkFloat(m.u, fromBits(c.expectU), "bit table u", c.name);
    checkFloat(m.v, fromBits(c.expectV), "bit table v", c.name);
    checkFloat(m.radius, fromBits(c.expectRadius), "bit table radius", c.name);
    checkFloat(m.scaledRadius, fromBits(c.expectScaled), "bit table scaledRadius", c.name);
    check(m.outside == c.expectOutside, "bit table outside", c.name);
  }
  printf("bit-pattern table: %d cases\n", count);
}

struct ExpectedAttribute {
  const char *name, *shortName;
  int type; ///< MFnNumericData::Type; kInvalid for a compound
  double defaultValue;
  const char *children[3];
  bool readable, writable, storable, hidden, renderSource, usedAsColor;
};

const ExpectedAttribute kAttributes[] = {
    {"work",
     "wrk",
     MFnNumericData::kBoolean,
     1.0,
     {0, 0, 0},
     true,
     true,
     true,
     false,
     false,
     false},
    {"first_order",
     "fr",
     MFnNumericData::kFloat,
     0.5,
     {0, 0, 0},
     true,
     true,
     true,
     false,
     false,
     false},
    {"second_order",
     "sc",
     MFnNumericData::kFloat,
     -0.45,
     {0, 0, 0},
     true,
     true,
     true,
     false,
     false,
     false},
    {"color",
     "c",
     MFnNumericData::kInvalid,
     0.0,
     {"colorR", "colorG", "colorB"},
     true,
     true,
     false,
     false,
     false,
     true},
    {"fillcolor",
     "fc",
     MFnNumericData::kInvalid,
     0.0,
     {"fillcolorR", "fillcolorG", "fillcolorB"},
     true,
     true,
     true,
     false,
     false,
     true},
    {"uvCoord",
     "uv",
     MFnNumericData::kInvalid,
     0.0,
     {"uCoord", "vCoord", 0},
     true,
     true,
     false,
     true,
     true,
     false},
    {"outColor",
     "oc",
     MFnNumericData::kInvalid,
     0.0,
     {"outColorR", "outColorG", "outColorB"},
     true,
     false,
     true,
     false,
     false,
     true},
};

void checkAttributes(const NhType *type) {
  const int count = sizeof kAttributes / sizeof kAttributes[0];
  if (!check(type->attributeCount == count, "attribute count"))
    return;
  for (int i = 0; i < count; ++i) {
    const ExpectedAttribute &e = kAttributes[i];
    const NhAttribute *a = type->attributes[i];
    check(strcmp(a->name, e.name) == 0, "attribute name", e.name);
    check(strcmp(a->shortName, e.shortName) == 0, "attribute short name", e.name);
    check(a->numericType == e.type, "attribute numeric type", e.name);
    check(a->defaultValue == e.defaultValue, "attribute default", e.name);
    check(a->readable == e.readable && a->writable == e.writable && a->storable == e.storable &&
              a->hidden == e.hidden && a->renderSource == e.renderSource &&
              a->usedAsColor == e.usedAsColor,
          "attribute flags", e.name);
    int children = 0;
    while (children < 3 && e.children[children])
      ++children;
    if (!check(a->childCount == children, "attribute child count", e.name))
      continue;
    for (int c = 0; c < children; ++c) {
      check(strcmp(a->children[c]->name, e.children[c]) == 0, "child name", e.children[c]);
      check(a->children[c]->numericType == MFnNumericData::kFloat, "child type", e.children[c]);
    }
  }
  static const char *const affects[7][2] = {
      {"work", "outColor"},   {"first_order", "outColor"}, {"second_order", "outColor"},
      {"color", "outColor"},  {"fillcolor", "outColor"},   {"uvCoord", "outColor"},
      {"uvCoord", "uvCoord"},
  };
  if (!check(type->affectsCount == 7, "number of attributeAffects dependencies"))
    return;
  for (int i = 0; i < 7; ++i)
    check(strcmp(type->affects[i][0]->name, affects[i][0]) == 0 &&
              strcmp(type->affects[i][1]->name, affects[i][1]) == 0,
          "dependency", affects[i][0]);
}

struct Sample {
  const char *name;
  bool work;
  float u, v;
};

float *valuesOf(NhNode *node, const char *attribute) {
  return &node->values[nh_attribute(node->type, attribute)->slot];
}

const NhPull *pullOf(const NhNode *node, const char *attribute) {
  for (int i = 0; i < node->pullCount; ++i)
    if (strcmp(node->pulls[i].attribute->name, attribute) == 0)
      return &node->pulls[i];
  return 0;
}

/// compute("outColor") through the node's vtable for one sample; outColor, the uvCoord an upstream
/// texture would have read when the colour was pulled, and the restored uvCoord against
/// remapRadial.
void checkCompute(NhNode *node, const Sample &s) {
  const float colour[3] = {0.25f, 0.5f, 0.75f};
  const float fill[3] = {1.0f, 0.0f, 0.125f};
  valuesOf(node, "work")[0] = s.work ? 1.0f : 0.0f;
  memcpy(valuesOf(node, "color"), colour, sizeof colour);
  memcpy(valuesOf(node, "fillcolor"), fill, sizeof fill);
  valuesOf(node, "uvCoord")[0] = s.u;
  valuesOf(node, "uvCoord")[1] = s.v;
  float *out = valuesOf(node, "outColor");
  out[0] = out[1] = out[2] = -1.0f;
  node->pullCount = 0;
  for (int i = 0; i < kNhMaxValues; ++i)
    node->clean[i] = false;

  MDataBlock block(node);
  const MPlug plug(
      MObject(node, kNhNodeKind),
      MObject(const_cast<NhAttribute *>(nh_attribute(node->type, "outColor")), kNhAttributeKind));
  const MStatus status = node->user->compute(plug, block);
  if (!check(status == MStatus::kSuccess, "compute(outColor) status", s.name))
    return;

  const float a = valuesOf(node, "first_order")[0];
  const float b = valuesOf(node, "second_order")[0];
  const RadialRemap warped = remapRadial(s.u, s.v, a, b);
  const bool useFill = s.work && warped.outside;
  const float *expected = useFill ? fill : colour;
  for (int c = 0; c < 3; ++c)
    checkFloat(out[c], expected[c], "outColor", s.name);
  const int outSlot = nh_attribute(node->type, "outColor")->slot;
  check(node->clean[outSlot] && node->clean[outSlot + 1] && node->clean[outSlot + 2],
        "outColor set clean", s.name);
  checkFloat(valuesOf(node, "uvCoord")[0], s.u, "restored u", s.name);
  checkFloat(valuesOf(node, "uvCoord")[1], s.v, "restored v", s.name);

  const NhPull *pull = pullOf(node, useFill ? "fillcolor" : "color");
  if (!check(pull != 0, "colour pulled", s.name))
    return;
  checkFloat(pull->renderSource[0], s.work && !useFill ? warped.u : s.u, "u seen by the pull",
             s.name);
  checkFloat(pull->renderSource[1], s.work && !useFill ? warped.v : s.v, "v seen by the pull",
             s.name);
}

void checkOtherPlugs(NhNode *node) {
  MDataBlock block(node);
  const MObject nodeObject(node, kNhNodeKind);
  const MPlug child(
      nodeObject,
      MObject(const_cast<NhAttribute *>(nh_attribute(node->type, "outColorG")), kNhAttributeKind));
  check(node->user->compute(child, block) == MStatus::kSuccess, "compute(outColorG) status");
  const MPlug uv(nodeObject, MObject(const_cast<NhAttribute *>(nh_attribute(node->type, "uvCoord")),
                                     kNhAttributeKind));
  check(node->user->compute(uv, block) == MStatus::kUnknownParameter,
        "compute(uvCoord) answers kUnknownParameter");
}

/// After a call through the node's vtable: it reached MPxNode's implementation of that function
/// and gave its result.
void expectBaseCall(const char *function, bool resultAsExpected) {
  check(strcmp(nh_last_base_call(), function) == 0 && resultAsExpected,
        "call through the vtable reached MPxNode::", function);
}

/// Every inherited virtual function called through the node's vtable, as the host calls it. A
/// vtable with other slots (two destructor slots, say) sends the calls to other functions.
void checkInheritedSlots(NhNode *node) {
  expectBaseCall("postConstructor", true); // called by the host when it made the node
  MPxNode &user = *node->user;
  const MPlug plug(
      MObject(node, kNhNodeKind),
      MObject(const_cast<NhAttribute *>(nh_attribute(node->type, "outColor")), kNhAttributeKind));
  MDataHandle handle;
  bool flag = false;
  const MStatus unknown(MStatus::kUnknownParameter);
  expectBaseCall("getInternalValue", !user.getInternalValue(plug, handle));
  expectBaseCall("setInternalValue", !user.setInternalValue(plug, handle));
  user.copyInternalData(&user);
  expectBaseCall("copyInternalData", true);
  expectBaseCall("legalConnection", user.legalConnection(plug, plug, true, flag) == unknown);
  expectBaseCall("legalDisconnection", user.legalDisconnection(plug, plug, true, flag) == unknown);
  expectBaseCall("connectionMade", user.connectionMade(plug, plug, true) == unknown);
  expectBaseCall("connectionBroken", user.connectionBroken(plug, plug, false) == unknown);
  expectBaseCall("shouldSave", user.shouldSave(plug, flag) == unknown);
  expectBaseCall("type", user.type() == MPxNode::kDependNode);
  expectBaseCall("isAbstractClass", !user.isAbstractClass());
}

/// An exception thrown through a frame with a destructor to run and caught by type: what the
/// runtime gives C++ exceptions (RTTI descriptors on its type_info vtable, the listed handlers,
/// msvcrt.dll's __CxxFrameHandler3 and _CxxThrowException) works in these images.
struct Thrown {
  int code;
};

void throwThrough(int code) {
  const MString live("unwound");
  const Thrown thrown = {code};
  throw thrown;
}

void checkExceptions() {
  int caught = 0;
  try {
    throwThrough(7);
  } catch (const Thrown &e) {
    caught = e.code;
  }
  check(caught == 7, "a C++ exception thrown and caught by type");
}

typedef MStatus (*EntryPoint)(MObject);

/// The exported function of that name: GetProcAddress gives an address, which C++98 cannot cast
/// to a function pointer, so it is copied into one.
EntryPoint entryPoint(void *module, const char *name) {
  void *address = GetProcAddress(module, name);
  EntryPoint function;
  memcpy(&function, &address, sizeof function);
  return function;
}

void runModule() {
  void *module = LoadLibraryA(kModule);
  if (!check(module != 0, "LoadLibrary", kModule))
    return;
  const char *version = static_cast<const char *>(GetProcAddress(module, "MApiVersion"));
  check(version && strcmp(version, "450") == 0, "MApiVersion is \"450\"");
  const EntryPoint initialize = entryPoint(module, "initializePlugin");
  const EntryPoint uninitialize = entryPoint(module, "uninitializePlugin");
  if (!check(initialize && uninitialize, "initializePlugin and uninitializePlugin exported"))
    return;

  NhPlugin *plugin = kPlugin;
  if (!check(plugin != 0, "plug-in record made by the start-up code"))
    return;
  MObject pluginObject(plugin, kNhPluginKind);
  if (!check(initialize(pluginObject) == MStatus::kSuccess, "initializePlugin"))
    return;
  check(strcmp(plugin->vendor, "Ostrelune") == 0 && strcmp(plugin->version, "1.0") == 0,
        "vendor and version recorded");
  const NhType *type = nh_find_type("radialWarp");
  if (!check(type != 0 && nh_type_count() == 1, "one node type \"radialWarp\" registered"))
    return;
  check(type->id == 0x5001Au, "type id 0x5001A");
  check(strcmp(type->classification, "utility/general") == 0, "classification");
  checkAttributes(type);

  NhNode *node = nh_create_node(type);
  if (!check(node != 0 && nh_live_nodes() == 1, "node made by the creator"))
    return;
  const Sample samples[] = {
      {"inside (0.7, 0.5)", true, 0.7f, 0.5f},
      {"inside off-axis (0.3, 0.8)", true, 0.3f, 0.8f},
      {"centre", true, 0.5f, 0.5f},
      {"R exactly 1", true, fromBits(0x3F76F539u), 0.5f},
      {"R one ulp above 1 (fill)", true, fromBits(0x3F76F53Au), 0.5f},
      {"outside corner (1, 1) (fill)", true, 1.0f, 1.0f},
      {"work off, outside", false, 1.0f, 1.0f},
      {"work off, inside", false, 0.7f, 0.5f},
  };
  checkInheritedSlots(node);
  for (unsigned int i = 0; i < sizeof samples / sizeof samples[0]; ++i)
    checkCompute(node, samples[i]);
  checkOtherPlugs(node);
  nh_delete_node(node);
  check(nh_live_nodes() == 0, "node destroyed through its virtual destructor");

  check(uninitialize(pluginObject) == MStatus::kSuccess, "uninitializePlugin");
  check(nh_type_count() == 0, "node type deregistered");
  check(FreeLibrary(module) != 0, "FreeLibrary");
  printf("%s: loaded, %u samples computed, unloaded\n", kModule,
         static_cast<unsigned int>(sizeof samples / sizeof samples[0]));
}

} // namespace

int main() {
  checkBitTable();
  checkExceptions();
  runModule();
  if (failures) {
    printf("%d check(s) failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
