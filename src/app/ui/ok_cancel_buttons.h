#pragma once
// The OK and Cancel buttons at the bottom right of the tool's dialogs: OK is the default
// button, Cancel rejects the dialog (as Esc and closing do).
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

struct OkCancelButtons {
  QPushButton* ok;
  QPushButton* cancel;
  QHBoxLayout* row;  // right-aligned, for the dialog's layout
};

OkCancelButtons MakeOkCancelButtons(QDialog& dialog);
