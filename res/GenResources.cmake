# Turns the bundle's resource manifest ("TYPE ID FILE" lines, # starts a comment) and the
# blobs it names into the table behind EmbeddedResourceTable().
set(arrays "")
set(rows "")
set(count 0)
if(EXISTS "${MANIFEST}")
  file(STRINGS "${MANIFEST}" lines)
endif()
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Z_]+)[ \t]+([0-9]+)[ \t]+([^ \t]+)$")
    message(FATAL_ERROR "bad resource line: ${line}")
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(id "${CMAKE_MATCH_2}")
  file(READ "${BLOBS}/${CMAKE_MATCH_3}" hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    set(bytes "0")  # an empty blob still needs an array; its size is recorded as 0
    set(size 0)
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    math(EXPR size "${digits} / 2")
  endif()
  string(APPEND arrays "const uint8_t kBlob${count}[] = {${bytes}};\n")
  string(APPEND rows "    {\"${type}\", ${id}, kBlob${count}, ${size}},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from the product bundle. Do not edit.
#include \"core/base/embedded_resource_table.h\"

namespace {
${arrays}
const EmbeddedResourceEntry kEntries[] = {
${rows}    {\"\", -1, nullptr, 0},
};
}  // namespace

std::span<const EmbeddedResourceEntry> EmbeddedResourceTable() {
  return {kEntries, ${count}};
}
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
