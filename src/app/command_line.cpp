#include "app/command_line.h"

#include <algorithm>
#include <cctype>

CommandLineAction ParseCommandLine(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) continue;
    std::string name = argument.substr(1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "regserver" || name == "register" || name == "unregserver" || name == "unregister")
      return COMMAND_LINE_END;
  }
  return COMMAND_LINE_RUN;
}
