#include "app/ui/prompter.h"

#include <QMessageBox>

#include <atomic>

#include "app/ui/qt_text.h"

namespace {

QDialog* DefaultStatusDialog(QWidget* parent, const QString& title, const ZvReserveInfoLib&) {
  auto* box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok, parent);
  return box;
}

}  // namespace

Prompter::Prompter(QWidget* parent, UiThreadCall& call, StatusDialogFactory makeStatusDialog)
    : parent_(parent),
      call_(call),
      makeStatusDialog_(makeStatusDialog ? std::move(makeStatusDialog) : DefaultStatusDialog) {}

bool Prompter::Ask(std::function<QDialog*()> make) {
  auto accepted = std::make_shared<std::atomic<bool>>(false);
  const bool answered = call_.CallAndWait([this, make, accepted](std::shared_ptr<UiThreadCall::Pending> pending) {
    QDialog* dialog = make();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [accepted, pending](int result) {
      *accepted = result == QDialog::Accepted || result == QMessageBox::Ok;
      UiThreadCall::Settle(pending);
    });
    std::erase_if(open_, [](const QPointer<QDialog>& d) { return d.isNull(); });
    open_.emplace_back(dialog);
    dialog->show();
  });
  return answered && *accepted;
}

bool Prompter::ShowDeviceStatus(const std::string& title, const ZvReserveInfoLib& info) {
  return Ask([this, title = ToQString(title), info] { return makeStatusDialog_(parent_, title, info); });
}

void Prompter::ShowStageComplete(const std::string& text) {
  Ask([this, text = ToQString(text)] {
    return new QMessageBox(QMessageBox::Information, parent_ ? parent_->windowTitle() : QString(), text,
                           QMessageBox::Ok, parent_);
  });
}

void Prompter::CancelAll() {
  call_.Close();
  for (const QPointer<QDialog>& dialog : open_)
    if (dialog) dialog->reject();
  open_.clear();
}

std::vector<QDialog*> Prompter::OpenPrompts() const {
  std::vector<QDialog*> open;
  for (const QPointer<QDialog>& dialog : open_)
    if (dialog && dialog->isVisible()) open.push_back(dialog);
  return open;
}
