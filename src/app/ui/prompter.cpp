#include "app/ui/prompter.h"

#include <QMessageBox>

#include <atomic>

#include "app/ui/qt_text.h"
#include "app/ui/zv_device_status_dlg.h"

namespace {

// The first prompt lies centred over the window, each further one a title bar lower and
// to the right of the one before, so that every prompt's title stays in sight.
constexpr int kCascadeStep = 32;

}  // namespace

void Prompter::Cascade(QDialog& dialog, int earlier) const {
  if (parent_ == nullptr) return;
  // A dialog that sized itself keeps that size (its layout's smallest would hide columns);
  // one that did not is placed by the size its layout gives it.
  const QSize size = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : dialog.sizeHint();
  const QRect over = parent_->geometry();
  const QPoint centred = over.center() - QPoint(size.width() / 2, size.height() / 2);
  dialog.move(centred + QPoint(kCascadeStep, kCascadeStep) * earlier);
}

Prompter::Prompter(QWidget* parent, UiThreadCall& call) : parent_(parent), call_(call) {}

bool Prompter::Ask(std::function<QDialog*(Answer)> make) {
  auto accepted = std::make_shared<std::atomic<bool>>(false);
  const bool answered = call_.CallAndWait([this, make, accepted](std::shared_ptr<UiThreadCall::Pending> pending) {
    QDialog* dialog = make([accepted, pending](bool ok) {
      *accepted = ok;
      UiThreadCall::Settle(pending);
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    std::erase_if(open_, [](const QPointer<QDialog>& d) { return d.isNull(); });
    Cascade(*dialog, static_cast<int>(OpenPrompts().size()));
    open_.emplace_back(dialog);
    dialog->show();
  });
  return answered && *accepted;
}

bool Prompter::ShowDeviceStatus(const std::string& title, const ZvReserveInfoLib& info) {
  return Ask([this, title, info](Answer answer) {
    return new ZvDeviceStatusDlg(title, info, std::move(answer), parent_);
  });
}

void Prompter::ShowStageComplete(const std::string& text) {
  Ask([this, text = ToQString(text)](Answer answer) {
    auto* box = new QMessageBox(QMessageBox::Information, parent_ ? parent_->windowTitle() : QString(), text,
                                QMessageBox::Ok, parent_);
    QObject::connect(box, &QDialog::finished, box, [answer = std::move(answer)](int result) {
      answer(result == QMessageBox::Ok);
    });
    return box;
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
