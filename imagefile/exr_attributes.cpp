// SPDX-License-Identifier: Apache-2.0
#include "imagefile/exr_attributes.h"

#include <ImfAttribute.h>
#include <ImfIO.h>
#include <ImfStringAttribute.h>
#include <ImfVersion.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace imagefile {
namespace {

/// An attribute's value as the header stores it, written into a string.
class StringOStream : public Imf::OStream {
public:
  StringOStream() : Imf::OStream("attribute") {}
  // Grows the string only when the write passes its end, so a write after seeking back overwrites
  // in place: with 8 bytes stored, seeking to 2 and writing 4 replaces bytes 2 to 5 and the size
  // stays 8.
  void write(const char c[], int n) override {
    if (at_ + static_cast<std::size_t>(n) > bytes.size())
      bytes.resize(at_ + static_cast<std::size_t>(n));
    std::memcpy(&bytes[at_], c, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
  }
  uint64_t tellp() override { return at_; }
  void seekp(uint64_t pos) override { at_ = static_cast<std::size_t>(pos); }
  std::string bytes;

private:
  std::size_t at_ = 0;
};

/// The same value read back.
class StringIStream : public Imf::IStream {
public:
  // Keeps a reference and copies nothing, so the string must outlive the stream.
  explicit StringIStream(const std::string &bytes) : Imf::IStream("attribute"), bytes_(bytes) {}
  bool read(char c[], int n) override {
    // The check comes before the copy, so a short value is never read past its end; the exception
    // ends up in addExrMetadata's handler, which drops that attribute.
    if (at_ + static_cast<std::size_t>(n) > bytes_.size())
      throw std::range_error("attribute value cut short");
    std::memcpy(c, bytes_.data() + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    // False means that the value is now used up, not that this read failed.
    return at_ < bytes_.size();
  }
  uint64_t tellg() override { return at_; }
  void seekg(uint64_t pos) override { at_ = static_cast<std::size_t>(pos); }

private:
  const std::string &bytes_;
  std::size_t at_ = 0;
};

/// OpenEXR's standard string attributes and the names the other formats' tags go by.
const char *const kStandardNames[][2] = {
    {"comments", "ImageDescription"}, {"owner", "Copyright"}, {"capDate", "DateTime"}};

std::string commonName(const std::string &exrName) {
  for (const auto &names : kStandardNames)
    if (exrName == names[0])
      return names[1];
  return exrName;
}

std::string exrName(const std::string &commonName) {
  for (const auto &names : kStandardNames)
    if (commonName == names[1])
      return names[0];
  return commonName;
}

} // namespace

ImageMetadata exrMetadata(const Imf::Header &header) {
  ImageMetadata m;
  const float aspect = header.pixelAspectRatio();
  // A zero, negative, huge or NaN ratio fails this test and leaves the metadata's default in
  // place.
  if (aspect > 0.0f && aspect < 1e6f)
    m.pixelAspect = aspect;
  for (auto i = header.begin(); i != header.end(); ++i) {
    if (describesExrLayout(i.name()) || describesColour(i.name()))
      continue;
    ImageMetadata::Attribute a;
    a.name = i.name();
    if (const auto *text = dynamic_cast<const Imf::StringAttribute *>(&i.attribute())) {
      a.type = "string";
      a.name = commonName(a.name);
      a.value = text->value();
    } else {
      // The type name is kept beside the raw bytes because addExrMetadata needs it to create an
      // attribute of the same type to parse them.
      a.type = i.attribute().typeName();
      StringOStream out;
      i.attribute().writeValueTo(out, Imf::EXR_VERSION);
      a.value = std::move(out.bytes);
    }
    m.attributes.push_back(std::move(a));
  }
  return m;
}

std::string exrColourSpace(const Imf::Header &header) {
  for (const char *name : {"colorInteropID", "oiio:ColorSpace"}) {
    // The lookup gives null both for a missing attribute and for one of another type; either way,
    // as with an empty string, the next name is tried.
    const auto *text = header.findTypedAttribute<Imf::StringAttribute>(name);
    if (text != nullptr && !text->value().empty())
      return text->value();
  }
  return {};
}

void addExrMetadata(const ImageMetadata &metadata, Imf::Header &header) {
  if (metadata.pixelAspect != 1.0)
    header.pixelAspectRatio() = static_cast<float>(metadata.pixelAspect);
  for (const ImageMetadata::Attribute &a : metadata.attributes) {
    if (describesExrLayout(a.name) || describesColour(a.name) || a.name.empty())
      continue;
    // The handler sits inside the loop so that one refused attribute does not stop those after it.
    try {
      if (a.type == "string") {
        header.insert(exrName(a.name), Imf::StringAttribute(a.value));
        continue;
      }
      // An unregistered type name throws here. The header stores its own copy on insertion, so the
      // pointer frees this object in every case, including when parsing the value throws.
      const std::unique_ptr<Imf::Attribute> value(Imf::Attribute::newAttribute(a.type.c_str()));
      StringIStream in(a.value);
      value->readValueFrom(in, static_cast<int>(a.value.size()), Imf::EXR_VERSION);
      header.insert(a.name, *value);
    } catch (const std::exception &) {
      // A type this OpenEXR does not know, or a value it refuses: left out.
    }
  }
}

} // namespace imagefile
