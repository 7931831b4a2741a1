#pragma once
// The CPU time this process has used so far, user and system, its ended threads
// included: benchmarks divide it by the wall time to show how many cores a run kept busy.
double ProcessCpuSeconds();
