#pragma once
// The main window's title: the template's "Zorvane For " and "Flash", the tool version, and
// the package's postfix when it names one.
#include <string>

#include "config/version_info.h"

inline constexpr const char* kWindowTemplateTitle = "Zorvane For ";

std::string MainWindowTitle(const VersionInfoStruct& version, bool hasPostfix, const std::string& postfix);
