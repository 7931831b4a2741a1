#pragma once
// The tool's arguments: switches, "/" or "-" followed by a name in any case, and the
// firmware to start on, a folder or a package file. There is no automation server on this
// system: registering and unregistering end at once.
#include <string>
#include <vector>

enum CommandLineAction : int {
  COMMAND_LINE_RUN = 0,  // show the window (also for "Embedding" and "Automation")
  COMMAND_LINE_END = 1,  // "Regserver", "Register", "Unregserver", "Unregister"
};

struct CommandLine {
  CommandLineAction action = COMMAND_LINE_RUN;
  // The arguments that are no switch, in order: a path that starts with "/" is one unless
  // it is a switch's name. Any "-" argument is a switch, those without a meaning here too.
  std::vector<std::string> paths;
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
