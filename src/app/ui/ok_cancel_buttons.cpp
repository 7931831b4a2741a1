/*
 * Builds the dialog's OK/Cancel row; the buttons are parented to the dialog, but the returned
 * layout is unowned until the caller adds it.
 */
#include "app/ui/ok_cancel_buttons.h"

OkCancelButtons MakeOkCancelButtons(QDialog& dialog) {
  OkCancelButtons buttons{new QPushButton("OK", &dialog), new QPushButton("Cancel", &dialog), new QHBoxLayout};
  buttons.ok->setObjectName("ok");
  buttons.ok->setDefault(true);
  buttons.cancel->setObjectName("cancel");
  // OK gets no connection here, so its action is whatever the caller attaches.
  QObject::connect(buttons.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  buttons.row->addStretch();
  buttons.row->addWidget(buttons.ok);
  buttons.row->addWidget(buttons.cancel);
  return buttons;
}
