// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MSTATUS_H
#define MAYA_MSTATUS_H

// MStatus of the host API: the outcome of a host call.

#include <maya/MTypes.h>

#include <maya/MString.h>

/// The outcome of a host operation. Code 0 is success; every other code is a failure.
class FND_EXPORT MStatus {
public:
  enum MStatusCode {
    kSuccess = 0,
    kFailure = 1,
    kInsufficientMemory = 2,
    kInvalidParameter = 3,
    kLicenseFailure = 4,
    kUnknownParameter = 5,
    kNotImplemented = 6,
    kNotFound = 7,
    kEndOfFile = 8
  };

  MStatus() : code_(kSuccess) {}
  MStatus(MStatusCode code) : code_(code) {}

  bool operator==(const MStatus &other) const { return code_ == other.code_; }
  bool operator==(MStatusCode code) const { return code_ == code; }
  bool operator!=(const MStatus &other) const { return code_ != other.code_; }
  bool operator!=(MStatusCode code) const { return code_ != code; }
  /// True on success.
  operator bool() const { return code_ == kSuccess; }
  bool error() const { return code_ != kSuccess; }
  MStatusCode statusCode() const { return code_; }
  void clear() { code_ = kSuccess; }

  MString errorString() const;
  /// Writes "<message>: <status text>" as one line to the host's status log.
  void perror(const char *message = 0) const;
  void perror(const MString &message) const;

private:
  MStatusCode code_;
};

/// The status codes under their customary short names (MS::kSuccess).
namespace MS {
typedef MStatus::MStatusCode MStatusCode;
const MStatusCode kSuccess = MStatus::kSuccess;
const MStatusCode kFailure = MStatus::kFailure;
const MStatusCode kInsufficientMemory = MStatus::kInsufficientMemory;
const MStatusCode kInvalidParameter = MStatus::kInvalidParameter;
const MStatusCode kLicenseFailure = MStatus::kLicenseFailure;
const MStatusCode kUnknownParameter = MStatus::kUnknownParameter;
const MStatusCode kNotImplemented = MStatus::kNotImplemented;
const MStatusCode kNotFound = MStatus::kNotFound;
const MStatusCode kEndOfFile = MStatus::kEndOfFile;
} // namespace MS

#endif
