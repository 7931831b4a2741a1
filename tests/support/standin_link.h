#pragma once
// A stand-in MediaTek phone's link with nothing of the tool's sessions on it: what a Flash
// over that link is measured against, the link's own pacing on this machine included.
#include <cstdint>

// Phone COM<port> (its folder made, the library started by the caller) carries `bytes` from
// memory and back in 4 MiB pieces (CMD:WRITE-FLASH, then CMD:READ-FLASH of each piece) on
// UFS LU2, cycling through its first `span` bytes; false when the library refused a call.
bool PumpStandInLink(int port, uint64_t bytes, uint64_t span);
