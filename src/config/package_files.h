#pragma once
// The package images of a folder: its entries named "<something>.zvpi", the extension in
// any letter case.
#include <string>
#include <string_view>
#include <vector>

bool IsPackageFileName(std::string_view name);
// Full paths, folder + name, in the order the file system lists them; `folder` ends with
// "/" (empty: the current folder, and the names come bare). Empty when it cannot be listed.
std::vector<std::string> PackageFilesIn(const std::string& folder);
