#pragma once
// The raw rate of a pseudo-terminal on this machine: `size` bytes from the slave to the
// master, as the host sends to a simulated phone, in 1 MiB writes. A pseudo-terminal's
// rate swings by a fifth from one transfer to the next on a virtual machine, so this is
// the median of three transfers of size / 3. Benchmarks report it beside their own
// rates, measured in the same run.
#include <cstdint>

double RawPtyMiBPerSecond(uint64_t size);

// The rate of `links` pseudo-terminals carrying `size` bytes each at once: all their bytes
// over the time until the last one is done (the median of three such runs). Several
// phones are measured against this: links of one machine share its kernel's work.
double RawPtyAggregateMiBPerSecond(int links, uint64_t size);

// The simulated phones' rate-limited link (`bytesPerSecond`) carrying `size` bytes from the
// host in 1 MiB writes to a reader that does nothing else: what a Flash over that link is
// measured against, with the simulated link's own pacing losses on this machine included.
double LimitedLinkMiBPerSecond(uint64_t size, uint64_t bytesPerSecond);
