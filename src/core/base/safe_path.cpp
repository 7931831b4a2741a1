#include "core/base/safe_path.h"

namespace {
constexpr size_t kMaxComponentBytes = 255;

bool IsUnsafeChar(unsigned char c) { return c < 0x20 || c == 0x7F || c == '/' || c == '\\'; }
}  // namespace

std::string SafePathComponent(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) out.push_back(IsUnsafeChar(c) ? '_' : static_cast<char>(c));
  if (out.size() > kMaxComponentBytes) {
    size_t cut = kMaxComponentBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}
