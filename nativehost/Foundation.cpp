// SPDX-License-Identifier: Apache-2.0
// Foundation.dll of the minimal native-ABI host: strings, statuses and the null object, as
// host/include/maya declares them. Status messages go to standard output.
#include "crt.h"

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

// Gives strings and statuses their behaviour. An MString owns one malloc'ed, null-terminated
// block; the constructors and assignment replace it through assign, which frees the old one, so
// data_ must start as null. MStatus looks its text up by code and returns it as an MString, which
// perror prints.
const MObject MObject::kNullObj;

MString::MString() : data_(0), length_(0) { assign("", 0); }
MString::MString(const char *text) : data_(0), length_(0) {
  assign(text ? text : "", text ? static_cast<unsigned int>(strlen(text)) : 0u);
}
MString::MString(const MString &other) : data_(0), length_(0) {
  assign(other.data_, other.length_);
}
MString::~MString() { free(data_); }

MString &MString::operator=(const MString &other) {
  if (this != &other)
    assign(other.data_, other.length_);
  return *this;
}

MString &MString::operator+=(const MString &other) {
  const unsigned int total = length_ + other.length_;
  char *joined = static_cast<char *>(malloc(total + 1u));
  if (!joined)
    return *this;
  // Both copies come before the free, so a string can be appended to itself: "ab" += itself copies
  // 2 characters, then 3 with the terminator, into 5 bytes.
  memcpy(joined, data_, length_);
  memcpy(joined + length_, other.data_, other.length_ + 1u);
  free(data_);
  data_ = joined;
  length_ = total;
  return *this;
}

// data_ is null after a failed allocation; the comparisons read through here for that reason.
const char *MString::asChar() const { return data_ ? data_ : ""; }
unsigned int MString::length() const { return length_; }
bool MString::operator==(const MString &other) const {
  return strcmp(asChar(), other.asChar()) == 0;
}
bool MString::operator==(const char *other) const {
  return strcmp(asChar(), other ? other : "") == 0;
}

/// Copies length characters; a string whose copy cannot be allocated is empty.
void MString::assign(const char *text, unsigned int length) {
  char *copy = static_cast<char *>(malloc(length + 1u));
  if (copy) {
    memcpy(copy, text, length);
    copy[length] = '\0';
  }
  // Freed last, since text may point into the old block.
  free(data_);
  data_ = copy;
  length_ = copy ? length : 0u;
}

MString MStatus::errorString() const {
  static const char *const texts[] = {"Success",           "Failure",         "Insufficient memory",
                                      "Invalid parameter", "License failure", "Unknown parameter",
                                      "Not implemented",   "Not found",       "End of file"};
  // A text's position must equal its status code. The unsigned cast makes a negative code large,
  // so one bounds test covers both ends.
  const unsigned int code = static_cast<unsigned int>(code_);
  return MString(code < sizeof texts / sizeof texts[0] ? texts[code] : "Unknown status");
}

void MStatus::perror(const char *message) const {
  printf("%s: %s\n", message ? message : "", errorString().asChar());
}

void MStatus::perror(const MString &message) const { perror(message.asChar()); }
