#pragma once
// One USB socket of the demo's panel: its phone, the button that plugs and unplugs it and
// the faults it gets at its next plug. A phone that leaves (a reset, a hang-up) is taken
// out of the device tree and arrives again in the same socket a moment later, as a phone
// in download mode does after a reset.
#include <QCheckBox>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "demo/demo_phone.h"

class DemoSocket {
 public:
  DemoSocket(std::unique_ptr<DemoPhone> phone, int returnDelayMs);

  // The socket's row of the panel: its name, the plug button and the fault boxes.
  void AddTo(QGridLayout* grid, int row, QWidget* parent);

  bool Plugged() const { return plugged_; }
  // How often a phone arrived in this socket.
  int Arrivals() const { return arrivals_; }
  void Plug();
  void Unplug();
  // Takes a phone that left out of its socket and brings it back after the delay.
  void Poll();

  DemoPhone& Phone() { return *phone_; }
  QPushButton* PlugButton() const { return button_; }
  QCheckBox* SlowLink() const { return slow_; }
  QCheckBox* RefusesCommand() const { return refuses_; }
  QCheckBox* HangsUp() const { return hangsUp_; }

 private:
  std::unique_ptr<DemoPhone> phone_;
  const int returnDelayMs_;
  bool plugged_ = false;
  bool returning_ = false;
  int arrivals_ = 0;
  QTimer returnTimer_;
  // The panel's widgets, gone with the window before the socket goes.
  QPointer<QPushButton> button_;
  QPointer<QCheckBox> slow_;
  QPointer<QCheckBox> refuses_;
  QPointer<QCheckBox> hangsUp_;
};
