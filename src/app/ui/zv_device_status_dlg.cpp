/*
 * Shows a device's reserve-info attributes as a numbered, read-only three-column table in a
 * modeless dialog that deletes itself when closed. The caller's Answer is called at most once:
 * with true when the dialog is accepted, and with false when it is rejected, or destroyed without
 * having answered.
 */
#include "app/ui/zv_device_status_dlg.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "app/ui/label_fonts.h"
#include "app/ui/ok_cancel_buttons.h"
#include "app/ui/qt_text.h"

ZvDeviceStatusDlg::ZvDeviceStatusDlg(const std::string& title, const ZvReserveInfoLib& info, Answer answer,
                                     QWidget* parent)
    : QDialog(parent), list_(new QTableWidget(0, 3, this)), answer_(std::move(answer)) {
  // Since the dialog is modeless and deleted on close, the answer callback is the only way its
  // result reaches the caller.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  list_->setObjectName("status");
  list_->setFont(ListFont());
  list_->setHorizontalHeaderLabels({"no.", "name", "value"});
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->verticalHeader()->hide();
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setColumnWidth(0, 40);
  list_->setColumnWidth(1, 200);
  list_->setColumnWidth(2, 100);

  const OkCancelButtons buttons = MakeOkCancelButtons(*this);
  connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons.row);
  resize(460, 290);

  FillStatusList(title, info);
}

ZvDeviceStatusDlg::~ZvDeviceStatusDlg() { Reply(false); }

void ZvDeviceStatusDlg::FillStatusList(const std::string& title, const ZvReserveInfoLib& info) {
  setWindowTitle(ToQString(title));
  // Clearing first drops the items of any earlier rows before the new count is set.
  list_->setRowCount(0);
  std::vector<std::string> names;
  std::vector<std::string> values;
  // Values are indexed by the names' positions, so both lists must come back the same length.
  info.GetAttributes(names, values);
  list_->setRowCount(static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    const int row = static_cast<int>(i);
    // Column 0 numbers the rows from 1.
    list_->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
    list_->setItem(row, 1, new QTableWidgetItem(ToQString(names[i])));
    list_->setItem(row, 2, new QTableWidgetItem(ToQString(values[i])));
  }
}

void ZvDeviceStatusDlg::done(int result) {
  // Replies before the base class runs, since done() deletes a dialog that has WA_DeleteOnClose
  // set.
  Reply(result == QDialog::Accepted);
  QDialog::done(result);
}

void ZvDeviceStatusDlg::Reply(bool ok) {
  // An empty answer, either never given or already used, makes later calls do nothing, so the
  // destructor's Reply after done has no effect.
  if (!answer_) return;
  Answer answer = std::move(answer_);
  // Cleared explicitly, since a moved-from std::function is left in an unspecified state.
  answer_ = nullptr;
  answer(ok);
}
