// SPDX-License-Identifier: Apache-2.0
#include <maya/MString.h>

#include <cstring>

// Holds text as a heap buffer of its own plus a length. The constructors and the assignment
// operator go through assign, and += builds its own joined buffer, so data_ is non-null and
// terminated once construction ends. That is why asChar and the comparisons need no null check.
MString::MString() : data_(nullptr), length_(0) { assign("", 0); }

MString::MString(const char *text) : data_(nullptr), length_(0) {
  if (text == nullptr)
    text = "";
  assign(text, static_cast<unsigned int>(std::strlen(text)));
}

MString::MString(const MString &other) : data_(nullptr), length_(0) {
  assign(other.data_, other.length_);
}

MString::~MString() { delete[] data_; }

MString &MString::operator=(const MString &other) {
  if (this != &other)
    assign(other.data_, other.length_);
  return *this;
}

MString &MString::operator+=(const MString &other) {
  char *joined = new char[length_ + other.length_ + 1];
  std::memcpy(joined, data_, length_);
  // One byte more than other's length brings its terminator along: "ab" += "cd" fills 5 bytes. The
  // old buffer is freed only after both copies, so s += s works.
  std::memcpy(joined + length_, other.data_, other.length_ + 1);
  delete[] data_;
  data_ = joined;
  length_ += other.length_;
  return *this;
}

const char *MString::asChar() const { return data_; }

unsigned int MString::length() const { return length_; }

bool MString::operator==(const MString &other) const {
  return length_ == other.length_ && std::memcmp(data_, other.data_, length_) == 0;
}

bool MString::operator==(const char *other) const {
  return other != nullptr && std::strcmp(data_, other) == 0;
}

void MString::assign(const char *text, unsigned int length) {
  char *copy = new char[length + 1];
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  // Freed after the copy, because text may point into the old buffer.
  delete[] data_;
  data_ = copy;
  length_ = length;
}
