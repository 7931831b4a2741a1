#include "app/ui/package_file_dialog.h"

#include <QFileDialog>

#include "app/ui/qt_text.h"

std::string FileDialogPackageChooser::ChooseFile(const FileDialogRequest& request) {
  // The request's filter is "description(*.ext)|*.ext||"; the dialog takes the part before "|".
  const QString description = ToQString(request.filter.substr(0, request.filter.find('|')));
  return ToUtf8(QFileDialog::getOpenFileName(nullptr, QString(), ToQString(request.initialPath), description));
}
