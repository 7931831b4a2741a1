#include "app/ui/desktop_folder_opener.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <string>
#include <vector>

#include "ui/ui_test_support.h"

namespace {

struct Launches {
  DesktopLauncher Launcher(bool fileManager) {
    return {
        .start = [this](const QString& program, const QStringList& arguments) {
          started.push_back(QStringList{program} + arguments);
          return true;
        },
        .showItem = [this, fileManager](const QString& uri) {
          shown.push_back(uri);
          return fileManager;
        },
    };
  }
  std::vector<QStringList> started;
  std::vector<QString> shown;
};

// A folder with blanks whose path is far longer than a 260-character command line.
std::string LongPathWithBlanks() {
  std::string path = "/tmp/Read Back Files";
  while (path.size() < 300) path += "/a folder with blanks";
  return path + "/run log.txt";
}

TEST(DesktopFolderOpener, APathWithBlanksOfAnyLengthIsOneWholeArgument) {
  UiTestApp();
  std::string path = LongPathWithBlanks();
  QString qpath = QString::fromStdString(path);
  QString folder = qpath.left(qpath.lastIndexOf('/'));

  Launches plain;
  DesktopFolderOpener opener(plain.Launcher(/*fileManager=*/false));
  EXPECT_TRUE(opener.Open(path, false));
  EXPECT_TRUE(opener.Open(path, true));  // no file manager to select it: its folder opens
  ASSERT_EQ(plain.started.size(), 2u);
  EXPECT_EQ(plain.started[0], (QStringList{"xdg-open", qpath}));
  EXPECT_EQ(plain.started[1], (QStringList{"xdg-open", folder}));

  Launches desktop;
  DesktopFolderOpener selecting(desktop.Launcher(/*fileManager=*/true));
  EXPECT_TRUE(selecting.Open(path, true));
  EXPECT_TRUE(desktop.started.empty());
  ASSERT_EQ(desktop.shown.size(), 1u);
  EXPECT_EQ(QUrl(desktop.shown[0]).toLocalFile(), qpath);

  EXPECT_FALSE(selecting.Open("", false));
}

}  // namespace
