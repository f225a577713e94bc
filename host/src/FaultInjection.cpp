// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <host/Node.h>

#include <mutex>
#include <vector>

namespace host {
namespace internal {

// Holds the list of injected faults and decides whether a host call fails. Injecting and clearing
// change the list under the mutex, then refresh the unchecked types once it is released;
// checkFault searches the list in injection order. faultsArmed is stored under the same mutex and
// tells whether the list holds anything.
std::atomic<bool> faultsArmed{false};

MStatus dataBlockFault(HostCall call, const Node &node, const Attribute &attribute) {
  return checkFault(call, node.name() + "." + attribute.name);
}

} // namespace internal

namespace {

std::mutex faultMutex;
std::vector<Fault> faults;

/// A fault's name matches "node.attribute" exactly if it names a node, or else the attribute part.
bool matches(const std::string &wanted, std::string_view name) {
  if (wanted.empty())
    return true;
  if (wanted.find('.') != std::string::npos)
    return wanted == name;
  const std::size_t dot = name.rfind('.');
  // A wanted "color" matches "node1.color"; a name without a dot is compared whole.
  return wanted == (dot == std::string_view::npos ? name : name.substr(dot + 1));
}

} // namespace

void injectFault(const Fault &fault) {
  {
    std::lock_guard<std::mutex> lock(faultMutex);
    faults.push_back(fault);
    internal::faultsArmed.store(true);
  }
  internal::refreshUncheckedTypes();
}

void clearFaults() {
  {
    std::lock_guard<std::mutex> lock(faultMutex);
    faults.clear();
    internal::faultsArmed.store(false);
  }
  internal::refreshUncheckedTypes();
}

MStatus checkFault(HostCall call, std::string_view name) {
  std::lock_guard<std::mutex> lock(faultMutex);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->call != call || !matches(it->name, name))
      continue;
    if (it->skip > 0) {
      // A skip of 2 lets two matching calls past this fault; later faults are still tried.
      --it->skip;
      continue;
    }
    const MStatus status(it->code);
    // The code is copied above because erasing invalidates the iterator.
    if (!it->sticky)
      faults.erase(it);
    internal::faultsArmed.store(!faults.empty());
    return status;
  }
  return MStatus::kSuccess;
}

} // namespace host
