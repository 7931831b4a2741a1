#pragma once
// The switches the tool accepts, "/" or "-" followed by a name in any case. There is no
// automation server on this system: registering and unregistering end at once.
#include <string>
#include <vector>

enum CommandLineAction : int {
  COMMAND_LINE_RUN = 0,  // show the window (also for "Embedding" and "Automation")
  COMMAND_LINE_END = 1,  // "Regserver", "Register", "Unregserver", "Unregister"
};

CommandLineAction ParseCommandLine(const std::vector<std::string>& arguments);
