// The start-up wiring: a MediaTek product gets the MediaTek detector, its model loaded with
// the categories applied, and MediaTek rows; any other product the Qualcomm ones.
#include "app/platform_wiring.h"

#include <gtest/gtest.h>

#include "app/mtk_device_engine.h"
#include "app/qcom_device_engine.h"
#include "core/config/config_provider.h"
#include "core/config/partition_categories.h"
#include "support/fake_sysfs.h"
#include "support/mtk_firmware.h"
#include "support/qcom_session_fixture.h"

namespace {

using QcomFactory = std::unique_ptr<DeviceEngine> (*)(int32_t, RowStatusSink&);

// Wiring this product does more than pick a detector: it also loads the partition model into
// config, which is why the later assertions read config fields rather than the wiring.
TEST(PlatformWiring, AMediaTekProductGetsTheMediaTekDetectorModelAndRows) {
  TempDir dir;
  // The vendor folder has to be written before WirePlatform because the model is read during
  // wiring; the next test shows wiring fails when the folder holds nothing.
  SmallMtkFirmware().WriteVendorFolder(dir.Path());
  ConfigProvider config(ConfigEnvironment{.currentDir = dir.Slashed()});
  // Both the environment's current folder and mWorkDir point at the temp folder that holds the
  // vendor files.
  config.mWorkDir = dir.Slashed();
  config.mProjectId = 0x20001;
  FakeSysfs sysfs;
  PlatformWiring wiring;
  ASSERT_TRUE(WirePlatform(config, sysfs.Paths(), &wiring));
  EXPECT_EQ(wiring.detector->GetUsbEnumKey(), (UsbId{0x0e8d, 0x2000}));
  EXPECT_EQ(config.mImageType, IMAGE_TYPE_BULK);
  ASSERT_EQ(config.mScatterConfig.Partitions.size(), 7u);
  EXPECT_EQ(config.mScatterConfig.Partitions[4].Name, "binfo");
  // Entry 4 must carry the change-board category bit, which proves the category list was applied
  // to the parsed partitions.
  EXPECT_NE(config.mScatterConfig.Partitions[4].CategoryMask & (1u << PARTITION_CATEGORY_CHANGE_BOARD), 0u);
  RowRecorder row;
  // makeEngine takes a row index and a status sink; row 0 with a recorder is enough to inspect the
  // engine's type.
  const std::unique_ptr<DeviceEngine> engine = wiring.makeEngine(0, row);
  EXPECT_NE(dynamic_cast<MtkDeviceEngine*>(engine.get()), nullptr);
  EXPECT_TRUE(engine->AttachesOnArrival());
}

TEST(PlatformWiring, AMediaTekVendorFolderThatCannotBeReadFails) {
  TempDir dir;
  ConfigProvider config(ConfigEnvironment{.currentDir = dir.Slashed()});
  config.mWorkDir = dir.Slashed();
  config.mProjectId = 0x20002;
  PlatformWiring wiring;
  EXPECT_FALSE(WirePlatform(config, FakeSysfs().Paths(), &wiring));
  // A failed wiring leaves the detector unset, so the output holds no half-built platform.
  EXPECT_EQ(wiring.detector, nullptr);
}

TEST(PlatformWiring, AQualcommProductGetsTheQualcommDetectorAndRows) {
  TempDir dir;
  ConfigProvider config(ConfigEnvironment{.currentDir = dir.Slashed()});
  config.mProjectId = 0x10001;
  PlatformWiring wiring;
  // Nothing is written into the folder and mWorkDir is left unset, yet wiring succeeds: this
  // product reads no firmware model here.
  ASSERT_TRUE(WirePlatform(config, FakeSysfs().Paths(), &wiring));
  EXPECT_EQ(wiring.detector->GetUsbEnumKey(), (UsbId{0x05c6, 0x9008}));
  // target<QcomFactory>() is non-null only when the std::function holds a plain function pointer
  // of exactly that type; that lets the next line compare it with MakeQcomDeviceEngine's address.
  ASSERT_NE(wiring.makeEngine.target<QcomFactory>(), nullptr);
  EXPECT_EQ(*wiring.makeEngine.target<QcomFactory>(), &MakeQcomDeviceEngine);
}

}  // namespace
