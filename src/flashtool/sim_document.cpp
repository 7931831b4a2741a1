/*
 * Parses a command document and checks that the agent would accept it. The text must begin with
 * the fixed declaration and parse as XML with whitespace kept. It must also be byte for byte what
 * PrintElement rebuilds from the parsed tree. Only then are the children of "da" read, in the
 * fixed order version, command, arg, adv, into a SimDocument. CheckArgs then compares the version
 * and the argument names and order with the CommandArgs table. ParseHexArgument and ParseMemRef
 * read numbers and buffer references out of the argument texts.
 */
#include "flashtool/sim_document.h"

#include <tinyxml2.h>

#include <map>

namespace flashtool {
namespace {

// ParseCommandDocument compares this prefix literally, so a declaration with the same meaning but
// other bytes, such as single quotes or another spacing, is refused.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

using ArgList = std::vector<std::string>;

// The argument names of each command, in the order the agent reads them.
const std::map<std::string, ArgList>& CommandArgs() {
  // CheckArgs compares names position by position, so the right names in another order fail. Keys
  // carry the "CMD:" prefix, as the command text does.
  static const std::map<std::string, ArgList> table = {
      {"CMD:SET-RUNTIME-PARAMETER", {"checksum_level", "battery_exist", "da_log_level", "log_channel", "system_os"}},
      {"CMD:GET-SYS-PROPERTY", {"key", "target_file"}},
      {"CMD:GET-HW-INFO", {"target_file"}},
      {"CMD:EMMC-CONTROL", {"function", "target_file"}},
      {"CMD:READ-PARTITION-TABLE", {"target_file"}},
      {"CMD:REBOOT", {"action"}},
      {"CMD:READ-PARTITION", {"partition", "target_file"}},
      {"CMD:WRITE-PARTITION", {"partition", "source_file"}},
      {"CMD:ERASE-PARTITION", {"partition"}},
      {"CMD:READ-FLASH", {"partition", "offset", "length", "target_file"}},
      {"CMD:WRITE-FLASH", {"partition", "offset", "source_file"}},
  };
  return table;
}

// True only for a text node made of spaces, line feeds, tabs or carriage returns; an empty text
// node also counts, since find_first_not_of on "" gives npos. Elements and other nodes are never
// blank.
bool Blank(const tinyxml2::XMLNode* n) {
  return n->ToText() && std::string(n->Value()).find_first_not_of(" \n\t\r") == std::string::npos;
}

// Lets each check refuse in one statement: it stores the text in *reason, which must not be null,
// and yields false.
bool Fail(std::string* reason, const std::string& text) {
  *reason = text;
  return false;
}

// A text-only element without attributes; its text may be empty.
bool TextOnly(const tinyxml2::XMLElement* e) {
  // Any child that is not text, such as a nested element or a comment, makes the element something
  // other than a plain value.
  if (e->FirstAttribute()) return false;
  for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
    if (!n->ToText()) return false;
  }
  return true;
}

// Appends one name/text pair per child element, in document order, and skips the blank text
// between them; an element without text gives "". Duplicate names are kept. Attributes on the
// parent, loose non-blank text, or a child that is not text-only fail, and pairs appended before
// the failure stay in *out.
bool ReadPairs(const tinyxml2::XMLElement* parent, std::vector<std::pair<std::string, std::string>>* out) {
  if (parent->FirstAttribute()) return false;
  for (const tinyxml2::XMLNode* n = parent->FirstChild(); n; n = n->NextSibling()) {
    if (Blank(n)) continue;
    const tinyxml2::XMLElement* e = n->ToElement();
    if (!e || !TextOnly(e)) return false;
    out->emplace_back(e->Name(), e->GetText() ? e->GetText() : "");
  }
  return true;
}

// Version "1.1" is required only for the runtime-parameter command and "1.0" for every other; the
// arguments must be exactly the listed names in the listed order. E.g. GET-HW-INFO with version
// "1.0" and args {target_file} passes; the same with "1.1" or with an extra argument fails.
bool CheckArgs(const SimDocument& doc, std::string* reason) {
  const auto it = CommandArgs().find(doc.command);
  if (it == CommandArgs().end()) return Fail(reason, "unknown command " + doc.command);
  const bool runtime = doc.command == "CMD:SET-RUNTIME-PARAMETER";
  if (doc.version != (runtime ? "1.1" : "1.0")) return Fail(reason, "version " + doc.version);
  if (doc.args.size() != it->second.size()) return Fail(reason, "argument count");
  for (size_t i = 0; i < doc.args.size(); ++i) {
    if (doc.args[i].first != it->second[i]) return Fail(reason, "argument " + doc.args[i].first);
  }
  // The runtime command needs adv to be exactly one pair named initialize_dram; for any other
  // command only that exact adv is refused here.
  if (runtime != (doc.adv.size() == 1 && doc.adv[0].first == "initialize_dram")) return Fail(reason, "adv");
  return true;
}

// &, < and > are escaped everywhere, quotes and apostrophes only inside attribute values. E.g. a"b
// is written a&quot;b in an attribute and a"b as text.
std::string Escaped(const char* text, bool attribute) {
  std::string out;
  for (const char* c = text; *c; ++c) {
    switch (*c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\'': out += attribute ? "&apos;" : "'"; break;
      default: out += *c;
    }
  }
  return out;
}

// One element as the agent's own printer writes it: four blanks per level, an element with
// text only on one line, one with child elements opening and closing on lines of their
// own, one without content closed at once. False for content such a printer never makes.
bool PrintElement(const tinyxml2::XMLElement* e, int depth, std::string* out) {
  // Depth 0 is the root; depth 2 gives eight blanks.
  const std::string indent(size_t(depth) * 4, ' ');
  *out += indent + "<" + e->Name();
  for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
    *out += std::string(" ") + a->Name() + "=\"" + Escaped(a->Value(), true) + "\"";
  }
  const tinyxml2::XMLNode* first = e->FirstChild();
  // No children at all: the element closes at once, so "<arg></arg>" in the text reprints as
  // "<arg/>" and the comparison refuses it.
  if (!first) {
    *out += "/>\n";
    return true;
  }
  // A single text child stays on one line. Because whitespace is preserved, a text child made only
  // of blanks also takes this path and is reprinted with those blanks.
  if (first->ToText() && !first->NextSibling()) {
    *out += std::string(">") + Escaped(first->Value(), false) + "</" + e->Name() + ">\n";
    return true;
  }
  *out += ">\n";
  // Blank text between child elements is dropped, and the fixed indentation written in its place,
  // so any other layout makes the final comparison fail. Non-blank text next to elements, or a
  // comment, returns false.
  for (const tinyxml2::XMLNode* n = first; n; n = n->NextSibling()) {
    if (Blank(n)) continue;
    const tinyxml2::XMLElement* child = n->ToElement();
    if (!child || !PrintElement(child, depth + 1, out)) return false;
  }
  *out += indent + "</" + e->Name() + ">\n";
  return true;
}

}  // namespace

// Rebuilds the text from the tree and compares it whole. A leading declaration is reprinted
// followed by exactly one line feed. The root's closing line ends in "\n", so a text lacking that
// final line feed differs.
bool PrintedAsTheAgentPrints(const tinyxml2::XMLDocument& doc, const std::string& text, std::string* reason) {
  std::string printed;
  const tinyxml2::XMLNode* n = doc.FirstChild();
  if (n && n->ToDeclaration()) {
    printed = std::string("<?") + n->Value() + "?>\n";
    n = n->NextSibling();
  }
  for (; n && Blank(n); n = n->NextSibling()) {
  }
  const tinyxml2::XMLElement* root = n ? n->ToElement() : nullptr;
  if (!root) return Fail(reason, "no root element after at most one declaration");
  // Blank text after the root passes this check; the comparison below refuses any more than the
  // printer writes.
  for (const tinyxml2::XMLNode* after = root->NextSibling(); after; after = after->NextSibling()) {
    if (!Blank(after)) return Fail(reason, "content after root");
  }
  if (!PrintElement(root, 0, &printed)) return Fail(reason, "content the printer never writes");
  if (printed != text) return Fail(reason, "not printed as the agent's printer prints");
  return true;
}

// Returns the first pair of that name. When it is absent, it returns a static empty string, so
// callers comparing against literal values see a mismatch. The reference lives as long as the
// document.
const std::string& SimDocument::Arg(const std::string& name) const {
  static const std::string empty;
  for (const auto& [key, value] : args) {
    if (key == name) return value;
  }
  return empty;
}

// Checks run in order: literal declaration, well-formedness, printed layout, then structure and
// arguments. *out is written only when all of them pass; otherwise *reason holds the first
// refusal.
bool ParseCommandDocument(const std::string& text, SimDocument* out, std::string* reason) {
  if (!text.starts_with(kDeclaration)) return Fail(reason, "declaration");
  // PRESERVE_WHITESPACE keeps text nodes as written, so the reprint comparison sees every byte.
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return Fail(reason, "not well-formed");
  if (!PrintedAsTheAgentPrints(doc, text, reason)) return false;
  const tinyxml2::XMLElement* root = doc.FirstChildElement();
  // FirstChildElement skips the declaration node.
  if (!root || std::string(root->Name()) != "da" || root->FirstAttribute()) return Fail(reason, "root");
  SimDocument result;
  // Counts the elements seen so far; it is also the position in kOrder that the next element must
  // match.
  int index = 0;
  for (const tinyxml2::XMLNode* n = root->FirstChild(); n; n = n->NextSibling()) {
    if (Blank(n)) continue;
    const tinyxml2::XMLElement* e = n->ToElement();
    if (!e) return Fail(reason, "node in da");
    const std::string name = e->Name();
    static const char* const kOrder[] = {"version", "command", "arg", "adv"};
    // E.g. version, command, adv fails at adv, because arg is expected third; a fifth element
    // fails because index exceeds 3.
    if (index > 3 || name != kOrder[index]) return Fail(reason, "element " + name);
    ++index;
    if (name == "version" || name == "command") {
      // GetText is null for an empty element, so version and command must have text.
      if (!TextOnly(e) || !e->GetText()) return Fail(reason, name);
      (name == "version" ? result.version : result.command) = e->GetText();
    } else if (!ReadPairs(e, name == "arg" ? &result.args : &result.adv)) {
      return Fail(reason, name);
    }
  }
  // Three elements means adv is absent; CheckArgs then decides whether the command needed it.
  if (index < 3) return Fail(reason, "missing elements");
  if (!CheckArgs(result, reason)) return false;
  *out = std::move(result);
  return true;
}

// E.g. "0x1f" gives 31. The length limit of 3 to 18 allows 1 to 16 digits, so the shifts cannot
// overflow 64 bits. "0x0" is accepted, while "0x00", "0x01" and upper-case digits are refused.
bool ParseHexArgument(const std::string& text, uint64_t* out) {
  if (text.size() < 3 || text.size() > 18 || !text.starts_with("0x")) return false;
  if (text.size() > 3 && text[2] == '0') return false;
  uint64_t value = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | uint64_t(digit);
  }
  *out = value;
  return true;
}

bool IsMemRef(const std::string& text) { return text.starts_with("MEM://"); }

bool ParseMemRef(const std::string& text, MemRef* out) {
  constexpr size_t kAddressDigits = 16;
  const std::string prefix = "MEM://0x";
  // The minimum length leaves at least four characters after the address digits, so rest[0] below
  // exists.
  if (!text.starts_with(prefix) || text.size() < prefix.size() + kAddressDigits + 4) return false;
  uint64_t address = 0;
  for (size_t i = 0; i < kAddressDigits; ++i) {
    const char c = text[prefix.size() + i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    address = address << 4 | uint64_t(digit);
  }
  const std::string rest = text.substr(prefix.size() + kAddressDigits);
  if (rest[0] != ':') return false;
  uint64_t length = 0;
  if (!ParseHexArgument(rest.substr(1), &length) || length == 0 || address == 0) return false;
  // The number becomes a pointer as it stands; later reads and writes go straight to that memory.
  out->address = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
  out->length = length;
  return true;
}

}  // namespace flashtool
