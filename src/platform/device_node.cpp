/*
 * Identifies the node behind a path by stat's file system, inode and device numbers; an empty path
 * or a failed stat gives none.
 */
#include "platform/device_node.h"

#include <sys/stat.h>

std::optional<DeviceNodeId> DeviceNodeIdOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return DeviceNodeId{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_rdev)};
}
