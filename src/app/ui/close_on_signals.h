#pragma once
// SIGTERM, SIGINT and SIGHUP close a window as its close box would, so that what closing
// does (stopping the runs, then cleaning up) is done before the process ends.
#include <QWidget>

// Installs the handlers for `window`, once per process.
void CloseOnSignals(QWidget& window);
