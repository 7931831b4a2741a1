#include "support/peak_memory.h"

#include <cstdio>

double PeakResidentMiB() {
  double kib = 0;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) && std::sscanf(line, "VmHWM: %lf kB", &kib) != 1) {
    }
    std::fclose(status);
  }
  return kib / 1024.0;
}

void ResetPeakResident() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}
