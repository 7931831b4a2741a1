/*
 * Polls every 2 ms for a file named "release" in the phone's folder and returns only once it
 * exists.
 */
#include "flashtool/sim_hang.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace flashtool {

void HangUntilReleased(const SimPhoneConfig& phone) {
  const std::string release = phone.folder + "/release";
  while (access(release.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace flashtool
