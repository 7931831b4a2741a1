#pragma once
// File names are case-sensitive here, while a firmware folder made on Windows may spell a
// name in other letter case ("RawProgram0.xml"). When a file is missing, these helpers find
// such a near miss so that the error can say what is wrong.
#include <filesystem>
#include <string>

// The relative path `name` (one or more components joined by "/") under `dir` as it exists
// with other letter case, or the empty text when there is no such file or the exact name
// exists.
std::string FindCaseVariant(const std::filesystem::path& dir, const std::string& name);

// A one-line explanation ending in "\n" when FindCaseVariant finds a variant of `name`;
// the empty text otherwise.
std::string CaseVariantHint(const std::filesystem::path& dir, const std::string& name);
