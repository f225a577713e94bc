// SPDX-License-Identifier: Apache-2.0
#include <host/StatusLog.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <string>

namespace {

const char *statusText(MStatus::MStatusCode code) {
  switch (code) {
  case MStatus::kSuccess:
    return "Success";
  case MStatus::kFailure:
    return "Failure";
  case MStatus::kInsufficientMemory:
    return "Insufficient memory";
  case MStatus::kInvalidParameter:
    return "Invalid parameter";
  case MStatus::kLicenseFailure:
    return "License failure";
  case MStatus::kUnknownParameter:
    return "Unknown parameter";
  case MStatus::kNotImplemented:
    return "Not implemented";
  case MStatus::kNotFound:
    return "Not found";
  case MStatus::kEndOfFile:
    return "End of file";
  }
  // Reached by a code that matches no case, so callers get a readable text for an unlisted value
  // as well.
  return "Unknown status";
}

} // namespace

MString MStatus::errorString() const { return MString(statusText(code_)); }

void MStatus::perror(const char *message) const {
  std::string line;
  // The separator is added only with a real prefix: "load" and kFailure give "load: Failure",
  // while a null or empty message gives just "Failure".
  if (message != nullptr && *message != '\0') {
    line = message;
    line += ": ";
  }
  line += statusText(code_);
  host::writeStatus(line);
}

// Forwards to the overload above so that both forms write the same line.
void MStatus::perror(const MString &message) const { perror(message.asChar()); }
