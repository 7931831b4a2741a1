/*
 * Reads the process's resident-size lines from /proc/self/status in MiB, and resets the high-water
 * mark through /proc/self/clear_refs.
 */
#include "support/peak_memory.h"

#include <cstdio>

namespace {
// A "Vm...: n kB" line of /proc/self/status, in MiB.
double StatusMiB(const char* format) {
  double kib = 0;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    // Reads lines until one matches the format. If no line matches, or the file cannot be opened,
    // the result is 0.
    while (std::fgets(line, sizeof line, status) && std::sscanf(line, format, &kib) != 1) {
    }
    std::fclose(status);
  }
  return kib / 1024.0;
}
}  // namespace

double PeakResidentMiB() { return StatusMiB("VmHWM: %lf kB"); }

double ResidentMiB() { return StatusMiB("VmRSS: %lf kB"); }

void ResetPeakResident() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    // Writing "5" resets the high-water mark to the current resident size.
    std::fputs("5", refs);
    std::fclose(refs);
  }
}
