// SPDX-License-Identifier: Apache-2.0
#pragma once

// OpenColorIO as this folder uses it, and the parts of it the classes here keep behind their
// Impl (the library's headers stay out of the programs' other units).
//
// Written for OpenColorIO 2.1 (Debian 12). Where later releases differ: 2.1 has no built-in
// configs (Config::CreateFromBuiltinConfig and "ocio://" URIs are 2.2), so the project ships its
// own config file made of built-in transforms; no Config::isColorSpaceLinear (2.2), so linearity
// is read from a space's encoding; and no interop IDs on colour spaces (ColorSpace::getInteropID
// is 2.5), so an output's interop ID comes from the names and aliases of its space
// (colour_tag.h).
#include <OpenColorIO/OpenColorIO.h>

#include "colour/colour_config.h"
#include "colour/colour_processor.h"

namespace colour {

namespace OCIO = OCIO_NAMESPACE;

struct ColourConfig::Impl {
  OCIO::ConstConfigRcPtr config;
};

struct ColourProcessor::Impl {
  OCIO::ConstCPUProcessorRcPtr cpu;
};

} // namespace colour
