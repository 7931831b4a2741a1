// Any friendly name gives a port name that is a piece of it, ending before its last
// character, and a number of at most nine digits; a name without a port gives neither.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/friendly_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  for (std::string_view marker : {std::string_view("COM"), std::string_view("(COM")}) {
    PortNameParts parts = PortFromFriendlyName(name, marker);
    if (!parts.found && (!parts.portName.empty() || parts.portNumber != 0)) abort();
    if (parts.portNumber < 0 || parts.portNumber > 999999999) abort();
    if (parts.portName.empty()) continue;
    size_t at = name.find(parts.portName);
    if (at == std::string_view::npos || at + parts.portName.size() + 1 > name.size()) abort();
  }
  IsQualcommDloadPort(name);
  IsMtkPreloaderPort(name);
  IsQualcommStorageDevice(name);
  return 0;
}
