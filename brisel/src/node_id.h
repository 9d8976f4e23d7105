#pragma once

#include <cstdint>
#include <limits>

// An item of a SizeTree.
using NodeId = std::uint32_t;
constexpr NodeId kNoNode = std::numeric_limits<NodeId>::max();
