#pragma once
// The program keeps text as UTF-8 std::string; Qt widgets take QString. Convert only here,
// at the boundary, so that no widget code guesses an encoding.
#include <QString>

#include <string>
#include <string_view>

QString ToQString(std::string_view utf8);
std::string ToUtf8(const QString& text);

