#pragma once
// The process's resident size and its high-water mark, for benchmarks that show what a run
// costs in memory.

// VmHWM of this process in MiB.
double PeakResidentMiB();
// VmRSS of this process in MiB.
double ResidentMiB();
// Starts the high-water mark anew from the current resident size (where the kernel allows).
void ResetPeakResident();
