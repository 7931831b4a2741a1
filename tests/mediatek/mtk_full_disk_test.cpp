// A disk that fills while a packaged image is decoded for the download library: the row
// fails with its error text, and the log says why and how much room the image needs there.
// The program runs in a mount namespace of its own, where a small memory file system
// mounted on the read-back folder is the full disk.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "config/config_provider.h"
#include "config/task_types.h"
#include "mediatek/class_spfl.h"
#include "support/global_log_capture.h"
#include "support/mtk_firmware.h"
#include "support/mtk_standin.h"
#include "support/namespace_restart.h"
#include "support/qcom_session_fixture.h"
#include "support/session_config.h"

namespace fs = std::filesystem;

namespace {

std::string& MountsUnavailable() {
  static std::string reason;
  return reason;
}

TEST(MtkFullDisk, ADiskFullWhileDecodingNamesTheErrorAndTheRoomTheImageNeeds) {
  if (!MountsUnavailable().empty()) GTEST_SKIP() << "no private mount namespace: " << MountsUnavailable();
  MtkSessionEnvironment env;
  StandInRoot root;
  const MtkFirmware firmware = SmallMtkFirmware();
  const fs::path readBack = env.dir.Path() / "ReadBackFiles";
  fs::create_directories(readBack);
  // Room for the preloader's image (12 KiB), not for boot's (0x12345 bytes).
  ASSERT_EQ(mount("tmpfs", readBack.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  ASSERT_TRUE(env.LoadPackage(firmware.WritePackage(env.dir.Path())));
  ApplyMtkTestCategories(*env.description);
  root.AddPhone(3, firmware.PartitionXml());
  GlobalConfig.mTaskType = TASK_TYPE_FLASH;
  RowRecorder row;
  int32_t result = 0;
  GlobalLogCapture log;
  {
    ClassSPFL spfl;
    ASSERT_EQ(spfl.Init(env.description.get(), &row, 0, env.Plan(), SessionShared()), 0);
    spfl.UsePort(3, "ttyACM3");
    ASSERT_EQ(spfl.DeviceInitialScanConnect(), 0);
    result = spfl.AutoTaskProcess(env.Plan());
  }
  EXPECT_EQ(result, kSpflFail);
  EXPECT_EQ(row.LastText(), "error:boot_aError(Flash)") << "the row keeps its text";
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find(", error(No space left on device): the decoded image needs 74565 bytes in " + readBack.string() +
                      "/Temp_ttyACM3_zv6789/, "),
            std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(readBack / "Temp_ttyACM3_zv6789")) << "the half-written image goes with the run";
  umount2(readBack.c_str(), MNT_DETACH);
  ExpectLibraryReleased(root);
}

}  // namespace

int main(int argc, char** argv) {
  const NamespaceRestart restart = RestartInNamespaces(argv, CLONE_NEWNS, "FT_PRIVATE_MOUNTS");
  if (!restart.runHere) return restart.status;
  MountsUnavailable() = restart.unavailable;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
