// SPDX-License-Identifier: Apache-2.0
#pragma once

// Host calls that tests can make fail, to show how the module and the tools handle a host that
// refuses.

#include <maya/MStatus.h>
#include <maya/MTypes.h>

#include <string>
#include <string_view>

namespace host {

/// Host calls that tests can make fail.
enum class HostCall {
  AddAttribute,
  AttributeAffects,
  CreateNumeric,
  CreateColor,
  InputValue,
  OutputValue,
  RegisterNode,
  DeregisterNode,
  CreateNode,
  Connect,
};

/// Makes matching calls fail: the call, and a name that must match unless empty: an attribute
/// or node type name, or "node.attribute" for a data-block access on one node only. The first
/// `skip` matches pass; then one match fails (every later one if sticky).
struct Fault {
  HostCall call;
  std::string name;
  int skip = 0;
  bool sticky = false;
  MStatus::MStatusCode code = MStatus::kFailure;
};

OPENMAYA_EXPORT void injectFault(const Fault &fault);
OPENMAYA_EXPORT void clearFaults();
/// The status an instrumented call must return: success unless an injected fault matches.
OPENMAYA_EXPORT MStatus checkFault(HostCall call, std::string_view name);

/// Clears every injected fault when it goes out of scope.
struct FaultScope {
  FaultScope() = default;
  explicit FaultScope(const Fault &fault) { injectFault(fault); }
  ~FaultScope() { clearFaults(); }
  FaultScope(const FaultScope &) = delete;
  FaultScope &operator=(const FaultScope &) = delete;
};

} // namespace host
