#pragma once
// The CPU time this process has used so far, user and system, its ended threads
// included: benchmarks divide it by the wall time to show how many cores a run kept busy.
double ProcessCpuSeconds();

// The CPU time the calling thread has used so far: the cost of work done on it alone,
// whatever other threads of the process do meanwhile.
double ThreadCpuSeconds();

// The CPU time of this process's children that have ended and been waited for.
double ChildrenCpuSeconds();
