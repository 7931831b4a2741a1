/*
 * Builds the demo's firmware packages: a MediaTek firmware derived from the small test firmware,
 * and either family's package written into a product-named folder under a given parent.
 */
#include "demo/demo_firmware.h"

#include "support/package_writer.h"
#include "support/qcom_session_fixture.h"

namespace fs = std::filesystem;

MtkFirmware DemoMtkFirmware() {
  MtkFirmware firmware = SmallMtkFirmware();
  for (MtkPartitionSpec& partition : firmware.partitions) {
    if (partition.name == "logs") partition.name = "expdb";
  }
  firmware.metadataXml = PackageManifest::DefaultMetadata("MediaTek", true);
  return firmware;
}

fs::path WriteDemoFirmware(DemoFamily family, const fs::path& parent) {
  const bool qualcomm = family == DemoFamily::kQualcomm;
  // Each family has its own folder name, so a demo of the other family under the same parent
  // writes beside this folder rather than into it.
  const fs::path folder = parent / (qualcomm ? "47113_demo" : "47211_demo");
  fs::create_directories(folder);
  if (qualcomm) {
    QcomFirmware firmware = StandardFirmware();
    firmware.metadataXml = PackageManifest::DefaultMetadata("Qualcomm", true);
    firmware.WritePackage(folder);
  } else {
    DemoMtkFirmware().WritePackage(folder);
  }
  return folder;
}
