#pragma once
// File names built from outside text (partition labels, names from a package or a
// rawprogram file, ids read from a device) must stay inside the folder they are joined to:
// names we make up become one harmless component, names a firmware description gives may
// reach into sub-folders of the firmware folder but never out of it.
#include <string>
#include <string_view>

// Returns `name` as a single, harmless path component: separators, NUL and control
// characters become '_', "." and ".." and the empty name become "_", and the result is
// cut (on a UTF-8 character boundary) to at most 255 bytes.
std::string SafePathComponent(std::string_view name);

// `name` as a single, harmless component (as SafePathComponent) short enough that the
// whole-file writer's temporary suffix still fits in a name of 255 bytes. A longer name
// loses bytes from its middle (on UTF-8 character boundaries): the start (whose file) and
// the end (which partition, a "_n" that keeps it apart from its neighbour, the kind of
// file) remain.
std::string SafeFileName(std::string_view name);

// `folder` + `relative` (as written) when that path stays inside `folder` (which ends in a
// separator, or is empty for the current folder); empty when it could lead elsewhere: an
// empty or absolute name, a ".." component (either separator), or a symbolic link on the
// way that points out of the folder.
std::string PathInsideFolder(const std::string& folder, const std::string& relative);
