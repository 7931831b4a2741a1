/*
 * Turns the ping command line into PingSettings. ParsePingArgs walks the arguments, taking each
 * one that starts with neither '-' nor '/' as the destination and handing the rest to ParseOption,
 * which may step past the value that follows. ParseNumber checks the TTL and the data size. Any
 * failure prints the usage text once and stops the walk, and fields that no option names keep
 * whatever the caller's settings held.
 */
#include "platform/icmp_echo.h"

#include <cctype>
#include <cstdlib>

#include "core/base/console.h"

namespace {

void PrintUsage() {
  auto& out = ConsoleOut();
  out << "usage: Ping [options] <host> \n"
      << "        host        Remote machine to ping\n"
      << "        options: \n"
      << "            -a 4|6       Address family (default: AF_UNSPEC)\n"
      << "            -i ttl       Time to live (default: 128) \n"
      << "            -l bytes     Amount of data to send (default: 32) \n"
      << "            -r           Record route (IPv4 only)\n";
  out.flush();
}

bool ParseNumber(const std::string& text, int* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol parses base 10; leftover text, a negative value or one above 65507 is refused, so "12x"
  // and "-1" both fail.
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0 || value > 65507) return false;
  *out = static_cast<int>(value);
  return true;
}

// One option at args[i]; an option with a value consumes the next argument.
bool ParseOption(const std::vector<std::string>& args, size_t& i, PingSettings* settings) {
  // A bare "-" or "/" has no option letter and counts as unknown.
  if (args[i].size() < 2) return false;
  // Only the second character is read, case-folded, so "/I" equals "-i".
  const char option = static_cast<char>(std::tolower(static_cast<unsigned char>(args[i][1])));
  if (option == 'r') {
    settings->recordRoute = true;
    return true;
  }
  if (option != 'a' && option != 'i' && option != 'l') return false;
  // A value option given as the last argument has nothing to consume.
  if (i + 1 >= args.size()) return false;
  const std::string& value = args[++i];
  if (option == 'a') {
    // Only the value's first character decides, so "4" and "46" both choose IPv4.
    if (value.starts_with('4')) settings->family = AF_INET;
    else if (value.starts_with('6')) settings->family = AF_INET6;
    else return false;
    return true;
  }
  // -i writes the TTL and -l the data size, each within ParseNumber's range of 0 to 65507.
  return ParseNumber(value, option == 'i' ? &settings->ttl : &settings->dataSize);
}

}  // namespace

bool ParsePingArgs(const std::vector<std::string>& args, PingSettings* settings) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with('-') && !arg.starts_with('/')) {
      settings->destination = arg;
      continue;
    }
    if (!ParseOption(args, i, settings)) {
      PrintUsage();
      return false;
    }
  }
  // Without a destination a request would go to the wildcard address, which the local
  // host itself answers.
  if (settings->destination.empty()) {
    PrintUsage();
    return false;
  }
  return true;
}
