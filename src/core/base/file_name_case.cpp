/*
 * Finds how a relative name exists on disk with other letter case. FindCaseVariant walks the name
 * one component at a time: it keeps a component that exists exactly and otherwise takes the first
 * case-insensitive match in listing order. CaseVariantHint turns a found variant into a one-line
 * message.
 */
#include "core/base/file_name_case.h"

#include <strings.h>

#include <system_error>

namespace fs = std::filesystem;

namespace {
// The entry of `dir` whose name equals `component` ignoring ASCII case, or empty.
std::string MatchIgnoringCase(const fs::path& dir, const std::string& component) {
  std::error_code ec;
  // A listing error ends the loop and counts as no match.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (strcasecmp(entry.c_str(), component.c_str()) == 0) return entry;
  }
  return {};
}
}  // namespace

std::string FindCaseVariant(const fs::path& dir, const std::string& name) {
  // An empty dir means the current folder.
  fs::path current = dir.empty() ? fs::path(".") : dir;
  std::string found;
  bool differs = false;
  for (const fs::path& part : fs::path(name)) {
    std::string component = part.string();
    std::error_code ec;
    // Example: with only "rawprogram0.xml" present, "RawProgram0.xml" fails the exact check, the
    // scan returns "rawprogram0.xml", and differs becomes true.
    std::string actual = fs::exists(current / component, ec) ? component : MatchIgnoringCase(current, component);
    if (actual.empty()) return {};
    differs = differs || actual != component;
    current /= actual;
    found += (found.empty() ? "" : "/") + actual;
  }
  // When every component exists exactly, the result is empty: there is no near miss to report.
  return differs ? found : std::string();
}

std::string CaseVariantHint(const fs::path& dir, const std::string& name) {
  std::string variant = FindCaseVariant(dir, name);
  if (variant.empty()) return {};
  return "Found " + variant + " instead of " + name + ": file names are case-sensitive\n";
}
