/*
 * Checks a YYYY-MM-DD date and writes the binfo record: the mark followed by the date, then zeros
 * to the end of the buffer.
 */
#include "package/binfo.h"

#include <cstring>
#include <ostream>
#include <regex>

#include "core/base/console.h"

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February has 29 days only in a leap year: one divisible by 4, except centuries not divisible
  // by 400.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool IsValidDate(std::string date) {
  static const std::regex kPattern(R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]))");
  if (!std::regex_match(date, kPattern)) return false;
  // The pattern guarantees digits at these places, so stoi cannot fail; DaysInMonth then refuses,
  // for example, day 31 of a 30-day month.
  const int year = std::stoi(date.substr(0, 4));
  const int month = std::stoi(date.substr(5, 2));
  const int day = std::stoi(date.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

int UpdateBinfoInformation(uint8_t* buffer, int64_t size, std::string date) {
  if (buffer == nullptr) {
    ConsoleErr() << "Error, Binfo Buffer is NULL\n";
    return 2;
  }
  if (size <= 0) {
    ConsoleErr() << "Error, Binfo Buffer Size error\n";
    return 3;
  }
  if (size < BinfoRecord::kMinBufferSize) {
    ConsoleErr() << "Error, Binfo Buffer Size not enough\n";
    return 3;
  }
  if (!IsValidDate(date)) {
    ConsoleErr() << "Error, Invalid Date format input\n";
    return 4;
  }
  // Every check comes before this clear, so a refused call leaves the buffer as it was;
  // content.size() leaves out the terminator.
  std::memset(buffer, 0, static_cast<size_t>(size));
  const std::string content = BinfoRecord::kMark + date;
  std::memcpy(buffer, content.data(), content.size());
  return 0;
}
