# Turns "NAME HEX" lines (# starts a comment) into a C++ table behind BundleSecret().
file(STRINGS "${IN}" lines)
if(EXTRA)  # secrets that the bundle makes at build time (such as the digests of made blobs)
  file(STRINGS "${EXTRA}" extra_lines)
  list(APPEND lines ${extra_lines})
endif()
set(body "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z0-9_]+)[ \t]+([0-9A-Fa-f]+)$")
    message(FATAL_ERROR "bad bundle line: ${line}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," bytes "${CMAKE_MATCH_2}")
  string(APPEND body "  {\"${name}\", {${bytes}}},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from the product bundle. Do not edit.
#include \"core/base/bundle.h\"
#include <map>
#include <string>
#include <vector>

namespace {
const std::map<std::string, std::vector<uint8_t>, std::less<>>& Table() {
  static const std::map<std::string, std::vector<uint8_t>, std::less<>> table = {
${body}  };
  return table;
}
}  // namespace

std::span<const uint8_t> BundleSecret(std::string_view name) {
  const auto& table = Table();
  auto it = table.find(name);
  if (it == table.end()) return {};
  return {it->second.data(), it->second.size()};
}
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
