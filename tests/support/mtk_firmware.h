#pragma once
// A small MediaTek firmware for session and task tests (flash.xml, the partition XML and
// the images, as a vendor folder or a package) and the global configuration of one run.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/run_plan.h"
#include "core/base/timing.h"
#include "package/scatter_config.h"
#include "support/temp_dir.h"

struct MtkPartitionSpec {
  std::string name;
  std::string file;  // "NONE": no image
  int region = 2;
  uint64_t start = 0;
  uint64_t size = 0;
};

struct MtkFirmware {
  std::vector<MtkPartitionSpec> partitions;
  std::map<std::string, std::string> files;  // image file name -> content
  std::string metadataXml;  // the package's; empty: the test default for MediaTek

  const MtkPartitionSpec& Spec(const std::string& name) const;
  std::string FlashXml() const;
  std::string PartitionXml() const;
  // download_agent/flash.xml, the partition XML it names, and the images.
  void WriteVendorFolder(const std::filesystem::path& folder) const;
  // A package of the same firmware; `sparse` names images packaged as sparse files.
  std::filesystem::path WritePackage(const std::filesystem::path& folder) const;
};

// The digest a package records for a plain image file of a partition of `partitionSize`
// bytes: the file padded with zeros to the partition's size, read a piece at a time.
std::string PartitionDigestOfFile(const std::filesystem::path& image, uint64_t partitionSize);

// preloader_a on region 0 (its image 4096 bytes into the partition), misc, boot_a, three
// partitions without image (zv_reserve1, binfo, logs) and userdata as a small sparse image.
MtkFirmware SmallMtkFirmware();
// The sparse userdata image of SmallMtkFirmware and what it expands to (raw, fill,
// don't care, raw; 7 blocks of 4096 bytes).
std::string SmallSparseUserdata();
std::string SmallSparseUserdataExpanded();

// The global configuration and timing of one MediaTek session test, restored afterwards.
// The description is the test's own (a package sets its "loaded from memory" for good).
// The categories the tasks select by: logs (4), zv_reserve1 (6), binfo (7, battery, and 8,
// change board).
void ApplyMtkTestCategories(ScatterConfig& description);

class MtkSessionEnvironment {
 public:
  MtkSessionEnvironment();
  ~MtkSessionEnvironment();

  bool LoadVendorFolder(const std::filesystem::path& folder);
  bool LoadPackage(const std::filesystem::path& package);
  // A Start's plan with this test's selections (the description is not the configuration's).
  std::shared_ptr<const RunPlan> Plan() const;
  // This test's selections into the configuration, for a Start that makes its own plan.
  void PublishSelections() const;

  TempDir dir;
  std::unique_ptr<ScatterConfig> description = std::make_unique<ScatterConfig>();

 private:
  Timing savedTiming_;
  std::vector<PartitionStruct> savedSelections_;
};
