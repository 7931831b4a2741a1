/*
 * Splits the arguments in one pass into paths, kept in order, and switches. A recognized ending
 * switch sets the action to end, and every other switch is dropped.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool IsEndingSwitch(const std::string& name) {
  return name == "regserver" || name == "register" || name == "unregserver" || name == "unregister";
}

bool IsSwitch(const std::string& argument) {
  if (argument.size() < 2) return false;
  if (argument[0] == '-') return true;
  if (argument[0] != '/') return false;
  const std::string name = Lowercase(argument.substr(1));
  return IsEndingSwitch(name) || name == "embedding" || name == "automation";
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (const std::string& argument : arguments) {
    if (!IsSwitch(argument)) {
      line.paths.push_back(argument);
    } else if (IsEndingSwitch(Lowercase(argument.substr(1)))) {
      line.action = COMMAND_LINE_END;
    }
  }
  return line;
}
