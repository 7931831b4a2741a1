/*
 * Shows the desktop's folder dialog opened at startIn and returns the chosen folder in UTF-8, or
 * nothing when the dialog is cancelled.
 */
#include "app/ui/firmware_folder_dialog.h"

#include <QFileDialog>

#include "app/ui/qt_text.h"

std::optional<std::string> FolderDialogFirmwareChooser::ChooseFolder(const std::string& startIn) {
  const QString folder =
      QFileDialog::getExistingDirectory(nullptr, QString::fromLatin1(kFirmwareFolderDialogTitle), ToQString(startIn));
  if (folder.isEmpty()) return std::nullopt;
  return ToUtf8(folder);
}
