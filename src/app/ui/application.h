#pragma once
// The program from its start to the window and back: the crash handler, the single
// instance, the command-line switches, the run log, the window, and a shutdown that
// stops the logger last. 0 after a normal close, 1 when start-up fails.
int RunApplication(int argc, char** argv);
