#pragma once
// The About box: the tool's name and an OK button.
#include <QWidget>

void ShowAboutBox(QWidget* parent);
