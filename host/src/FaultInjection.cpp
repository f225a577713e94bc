#include "HostInternal.h"

#include <mutex>
#include <vector>

namespace host {
namespace internal {
std::atomic<bool> faultsArmed{false};
}

namespace {

std::mutex faultMutex;
std::vector<Fault> faults;

} // namespace

void injectFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  faults.push_back(fault);
  internal::faultsArmed.store(true);
}

void clearFaults() {
  std::lock_guard<std::mutex> lock(faultMutex);
  faults.clear();
  internal::faultsArmed.store(false);
}

MStatus checkFault(HostCall call, std::string_view name) {
  std::lock_guard<std::mutex> lock(faultMutex);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->call != call || (!it->name.empty() && it->name != name))
      continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    const MStatus status(it->code);
    if (!it->sticky)
      faults.erase(it);
    internal::faultsArmed.store(!faults.empty());
    return status;
  }
  return MStatus::kSuccess;
}

} // namespace host
