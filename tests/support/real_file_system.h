#pragma once
// File-system images shaped like a phone's: an ext4 file system made by mke2fs from a copy
// of real files of this machine (programs, libraries, data under /usr), so that their
// bytes compress and expand as a real partition image does.
#include <cstdint>
#include <filesystem>

// An ext4 image of `imageMiB` whose files take about `filesMiB`. `variant` picks where in
// the machine's file list the copy starts, so that images of several variants differ.
// False, and no image, when mke2fs fails or the machine has too few files.
bool MakeExt4OfRealFiles(const std::filesystem::path& out, uint64_t imageMiB, uint64_t filesMiB, uint32_t variant);
