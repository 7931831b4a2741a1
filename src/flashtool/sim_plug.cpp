/*
 * MarkRebooted writes the node's identity at reboot time into a marker file in the phone's folder.
 * PluggedIn compares that stored identity with the node's present one: the same node means the
 * phone is still away, while a node made anew counts as a fresh plug and removes the marker.
 */
#include "flashtool/sim_plug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace flashtool {
namespace {

std::string MarkerPath(const SimPhoneConfig& phone) { return phone.folder + "/" + kRebootedMarker; }

// What tells one plug of the node from the next: the link or file itself, made anew.
std::string NodeIdentity(const std::string& node) {
  struct stat st {};
  if (node.empty() || lstat(node.c_str(), &st) != 0) return "";
  // Inode and change time together differ for a node recreated at the same path, even if the inode
  // number is reused. A missing node gives "".
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

bool ReadMarker(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[128];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  // A failed read stores an empty text but still counts as a marker present.
  text->assign(buffer, n > 0 ? size_t(n) : 0);
  return true;
}

}  // namespace

bool PluggedIn(const SimPhoneConfig& phone) {
  struct stat st {};
  if (!phone.node.empty() && stat(phone.node.c_str(), &st) != 0) return false;
  std::string rebootedAt;
  // Without a marker, a phone whose node exists, or which has no node, counts as plugged in.
  if (!ReadMarker(MarkerPath(phone), &rebootedAt)) return true;
  // With no node, the marker alone keeps the phone away until the test removes it.
  if (phone.node.empty() || NodeIdentity(phone.node) == rebootedAt) return false;
  unlink(MarkerPath(phone).c_str());
  return true;
}

void MarkRebooted(const SimPhoneConfig& phone) {
  const std::string path = MarkerPath(phone);
  const std::string identity = NodeIdentity(phone.node);
  unlink(path.c_str());
  // The unlink just before, together with O_EXCL, makes this a fresh file; O_NOFOLLOW refuses a
  // link at the marker path.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, identity.data(), identity.size());
  close(fd);
}

}  // namespace flashtool
