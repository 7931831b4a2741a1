/*
 * Opens a pseudo-terminal pair in raw mode, with both descriptors close-on-exec and the master
 * non-blocking. Close atomically swaps the master to -1, so only one caller closes it.
 */
#include "sim/pty_pair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
  char name[128] = {};
  termios raw{};
  cfmakeraw(&raw);
  int master = -1;
  if (openpty(&master, &slave_, name, &raw, nullptr) != 0) {
    // On failure master_ stays -1, so Ok() reports false.
    slave_ = -1;
    return;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  master_ = master;
  slavePath_ = name;
}

PtyPair::~PtyPair() { Close(); }

void PtyPair::Close() {
  if (const int master = master_.exchange(-1); master >= 0) ::close(master);
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}
