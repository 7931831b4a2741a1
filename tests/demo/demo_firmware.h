#pragma once
// The demo's firmware folders, one per chip family: a package built from the test bundle's
// side of that family, with every optional task of the Action menu switched on, in a
// folder whose name names the product, as a technician's folder does.
#include <filesystem>

#include "support/mtk_firmware.h"

enum class DemoFamily { kQualcomm, kMediaTek };

// The MediaTek firmware of the demo: the small test firmware, its log partition under a
// name the tool reads back as a log.
MtkFirmware DemoMtkFirmware();

// Writes the package of `family` into a new folder under `parent` and returns the folder.
std::filesystem::path WriteDemoFirmware(DemoFamily family, const std::filesystem::path& parent);
