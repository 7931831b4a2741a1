#pragma once
// File names built from outside text (partition labels, names from a package or a
// rawprogram file, ids read from a device) must stay one path component inside the
// folder they are joined to.
#include <string>
#include <string_view>

// Returns `name` as a single, harmless path component: separators, NUL and control
// characters become '_', "." and ".." and the empty name become "_", and the result is
// cut (on a UTF-8 character boundary) to at most 255 bytes.
std::string SafePathComponent(std::string_view name);
