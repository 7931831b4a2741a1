#pragma once
// The display the window opens on. Qt ends the process with abort() when it can open none
// (no display named, or one that does not answer); the program ends with a word of its own
// instead, before anything is written and without the crash dump an abort would leave.
#include <QApplication>

#include <memory>
#include <string>

// The application on the desktop's display. Where Qt can open none, the process ends here
// with status 1, `failureText` on stderr (nothing when it is empty) and nothing else: what
// Qt says meanwhile is held back, and said only once the display is open.
std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv, const std::string& failureText);
// Why there is no display, named from the environment, for OpenApplication's failure.
std::string NoDisplayText();
// Whether a person sees the window and its boxes: not on the offscreen or minimal platforms
// (the tests'), nor before the application exists.
bool HasDisplay();
