#pragma once
// Which device node a path names at this moment. The kernel makes a new node for every
// plug, so a phone unplugged and plugged into the same socket between two looks has
// another node under the same path.
#include <cstdint>
#include <optional>
#include <string>

struct DeviceNodeId {
  uint64_t fileSystem = 0;
  uint64_t inode = 0;
  uint64_t device = 0;  // major and minor number
  bool operator==(const DeviceNodeId&) const = default;
};

// The node behind `path` (links followed); none when nothing is there.
std::optional<DeviceNodeId> DeviceNodeIdOf(const std::string& path);
