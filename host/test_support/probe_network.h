// SPDX-License-Identifier: Apache-2.0
#pragma once

// The module's node in the smallest network that shows its warp, for the plug-in's tests.

#include <host/Graph.h>
#include <host/Node.h>
#include <maya/MFloatVector.h>

#include <string>

/// Makes a "radialWarp" node in `graph` (its module must be loaded) and a "uvTexture" probe
/// (ProbeTextureNode) whose "uvCoord" comes from the warp node's and whose "outColor" feeds its
/// "color", and sets the warp's "fillcolor" to `fill`. The warp node, or null with `error` set when
/// the host refuses a step.
host::Node *warpOverProbe(host::Graph &graph, const MFloatVector &fill, std::string &error);
