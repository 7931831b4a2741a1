#include "core/base/safe_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/base/whole_file.h"

namespace fs = std::filesystem;

namespace {
constexpr size_t kMaxComponentBytes = 255;

// Bytes of a long file name kept from its end.
constexpr size_t kKeptEndBytes = 96;

bool IsUnsafeChar(unsigned char c) { return c < 0x20 || c == 0x7F || c == '/' || c == '\\'; }
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first position at or before `at` that starts a character.
size_t CharacterStart(const std::string& text, size_t at) {
  while (at > 0 && at < text.size() && IsContinuationByte(text[at])) --at;
  return at;
}

std::string WithoutUnsafeChars(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) out.push_back(IsUnsafeChar(c) ? '_' : static_cast<char>(c));
  return out;
}
}  // namespace

std::string SafePathComponent(std::string_view name) {
  std::string out = WithoutUnsafeChars(name);
  if (out.size() > kMaxComponentBytes) out.resize(CharacterStart(out, kMaxComponentBytes));
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}

std::string SafeFileName(std::string_view name) {
  std::string out = WithoutUnsafeChars(name);
  constexpr size_t kLimit = kMaxComponentBytes - kWholeFileSuffixBytes;
  if (out.size() > kLimit) {
    // The end starts on a character; the start ends before one.
    const size_t endFrom = CharacterStart(out, out.size() - kKeptEndBytes);
    const size_t startBytes = CharacterStart(out, kLimit - (out.size() - endFrom));
    out.erase(startBytes, endFrom - startBytes);
  }
  return SafePathComponent(out);
}

namespace {
bool HasParentComponent(const std::string& relative) {
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find_first_of("/\\", start);
    if (relative.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// The real location of a path whose tail may not exist yet, without a trailing empty part.
bool Resolve(const std::string& path, fs::path* out) {
  std::error_code ec;
  *out = fs::weakly_canonical(fs::absolute(path.empty() ? "." : path, ec), ec);
  if (ec) return false;
  if (out->has_relative_path() && out->filename().empty()) *out = out->parent_path();
  return true;
}
}  // namespace

std::string PathInsideFolder(const std::string& folder, const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos ||
      HasParentComponent(relative)) {
    return {};
  }
  const std::string path = folder + relative;
  fs::path base;
  fs::path resolved;
  if (!Resolve(folder, &base) || !Resolve(path, &resolved)) return {};
  // Strictly below the folder: every part of the folder, then at least one more.
  const auto [inBase, inResolved] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  if (inBase != base.end() || inResolved == resolved.end()) return {};
  return path;
}
