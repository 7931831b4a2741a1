# The test bundle makes its blobs at build time instead of shipping them: a small host
# tool writes every blob named in generate.txt, enciphered with the bundle's test keys, and
# the SHA-256 of each plain blob as extra secrets. A maker's bundle has no such file: its
# blobs lie beside resources.txt and its digests are in its secrets.txt.
set(_test_bundle "${CMAKE_CURRENT_LIST_DIR}")
set(_blob_dir "${CMAKE_CURRENT_BINARY_DIR}/test_bundle_blobs")
set(_digests "${CMAKE_CURRENT_BINARY_DIR}/test_bundle_digests.txt")
file(MAKE_DIRECTORY "${_blob_dir}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_test_bundle}/generate.txt")

file(STRINGS "${_test_bundle}/generate.txt" _plan REGEX "^[^#]")
set(_blobs "")
foreach(_line IN LISTS _plan)
  string(REGEX MATCH "^[^ \t]+" _file "${_line}")
  list(APPEND _blobs "${_blob_dir}/${_file}")
endforeach()

add_executable(make_test_blobs "${_test_bundle}/make_test_blobs.cpp")
target_link_libraries(make_test_blobs PRIVATE OpenSSL::Crypto)
add_custom_command(
  OUTPUT ${_blobs} "${_digests}"
  COMMAND make_test_blobs "${_test_bundle}/secrets.txt" "${_test_bundle}/generate.txt"
          "${_blob_dir}" "${_digests}"
  DEPENDS make_test_blobs "${_test_bundle}/secrets.txt" "${_test_bundle}/generate.txt"
  COMMENT "Making the test bundle's programmers and download agents")

set(FT_BUNDLE_BLOB_DIR "${_blob_dir}")
set(FT_BUNDLE_EXTRA_SECRETS "${_digests}")
