/*
 * Implements the panel's socket: a click toggles the phone in or out, and Plug reads the fault
 * boxes at that moment. Poll notices a phone that left, takes it out and starts the single-shot
 * return timer, whose timeout calls Plug again. While that return is pending, the button's label
 * is untouched and a click means Unplug.
 */
#include "demo/demo_socket.h"

#include <QLabel>

#include "app/ui/dark_look.h"

DemoSocket::DemoSocket(std::unique_ptr<DemoPhone> phone, int returnDelayMs)
    : phone_(std::move(phone)), returnDelayMs_(returnDelayMs) {
  returnTimer_.setSingleShot(true);
  // The returning phone gets the faults the boxes show when the timer fires, not those of its last
  // plug.
  QObject::connect(&returnTimer_, &QTimer::timeout, [this] { Plug(); });
}

void DemoSocket::AddTo(QGridLayout* grid, int row, QWidget* parent) {
  button_ = new QPushButton(QStringLiteral("Plug in"), parent);
  slow_ = new QCheckBox(QStringLiteral("slow link"), parent);
  slow_->setChecked(true);
  refuses_ = new QCheckBox(QStringLiteral("refuses a command"), parent);
  hangsUp_ = new QCheckBox(QStringLiteral("hangs up"), parent);
  for (QCheckBox* box : {slow_, refuses_, hangsUp_}) ShowCheckBoxFrame(*box);
  grid->addWidget(new QLabel(QString::fromStdString(phone_->Tty()), parent), row, 0);
  grid->addWidget(button_, row, 1);
  grid->addWidget(slow_, row, 2);
  grid->addWidget(refuses_, row, 3);
  grid->addWidget(hangsUp_, row, 4);
  // A click during a pending return cancels it rather than plugging early.
  QObject::connect(button_, &QPushButton::clicked, [this] { plugged_ || returning_ ? Unplug() : Plug(); });
}

void DemoSocket::Plug() {
  returnTimer_.stop();
  returning_ = false;
  if (plugged_) return;
  // Before AddTo the box pointers are null, so a plug then has no faults.
  phone_->Plug({.slowLink = slow_ && slow_->isChecked(),
                .refusesCommand = refuses_ && refuses_->isChecked(),
                .hangsUp = hangsUp_ && hangsUp_->isChecked()});
  plugged_ = true;
  ++arrivals_;
  if (button_) button_->setText(QStringLiteral("Unplug"));
}

void DemoSocket::Unplug() {
  returnTimer_.stop();
  returning_ = false;
  if (plugged_) phone_->Unplug();
  plugged_ = false;
  if (button_) button_->setText(QStringLiteral("Plug in"));
}

void DemoSocket::Poll() {
  // The arrival count rises only at the later Plug, which is how callers tell that the phone came
  // back.
  if (!plugged_ || !phone_->Left()) return;
  phone_->Unplug();
  plugged_ = false;
  returning_ = true;
  returnTimer_.start(returnDelayMs_);
}
