#pragma once
// The download agent's command documents as the phone reads them: the exact declaration,
// a root "da" with "version", "command", "arg" and (runtime parameters only) "adv", every
// argument a text-only element in the command's own order, and nothing else.
#include <tinyxml2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace flashtool {

struct SimDocument {
  std::string version;
  std::string command;  // "CMD:..."
  std::vector<std::pair<std::string, std::string>> args;
  std::vector<std::pair<std::string, std::string>> adv;

  // The text of argument `name`; the document was checked to hold it.
  const std::string& Arg(const std::string& name) const;
};

// Whether `text` is exactly what the agent's printer makes of `doc` (parsed from it): at most
// one declaration, then one root element, every element on a line of its own indented by
// four blanks per level, line feeds only, and nothing after the root's closing line.
bool PrintedAsTheAgentPrints(const tinyxml2::XMLDocument& doc, const std::string& text, std::string* reason);

// Parses and checks a command document; false with a reason when the phone refuses it.
bool ParseCommandDocument(const std::string& text, SimDocument* out, std::string* reason);

// A caller's buffer named by "MEM://0x<16 upper-case hex digits>:0x<length, lower-case hex>".
struct MemRef {
  uint8_t* address = nullptr;
  uint64_t length = 0;
};
bool ParseMemRef(const std::string& text, MemRef* out);
bool IsMemRef(const std::string& text);

// "0x" and lower-case hexadecimal digits without leading zeros ("0x0" for zero).
bool ParseHexArgument(const std::string& text, uint64_t* out);

}  // namespace flashtool
