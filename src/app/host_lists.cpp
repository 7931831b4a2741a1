/*
 * Reads both host lists out of the product bundle as lowercase hex text, and turns one entry back
 * into a host name. Any entry that is malformed, or holds a character outside the host-name set,
 * is refused.
 */
#include "app/host_lists.h"

#include <cctype>

#include "core/base/bundle.h"
#include "package/sha256_hex.h"

namespace {

// Asks for prefix0, prefix1 and so on. The first missing number ends the list, so a gap hides
// every later entry.
std::vector<std::string> BundleHosts(const SecretLookup& secret, const std::string& prefix) {
  std::vector<std::string> entries;
  for (int n = 0; n < kMaxBundleHosts; ++n) {
    auto bytes = secret(prefix + std::to_string(n));
    if (bytes.empty()) break;
    entries.push_back(ToLowerHex(bytes.data(), bytes.size()));
  }
  return entries;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == ':' || c == '-';
}

}  // namespace

HostLists BuildHostLists() { return BuildHostLists(BundleSecret); }

HostLists BuildHostLists(const SecretLookup& secret) {
  HostLists lists;
  lists.intranet.entries = BundleHosts(secret, "INTRANET_HOST_");
  lists.internet.entries = BundleHosts(secret, "INTERNET_HOST_");
  return lists;
}

// Two hex digits of either case make one character: '4' and '1' give 4*16+1 = 65. At most 518
// digits pass the size check. Reading front() is fine because an accepted entry is never empty.
std::string DecodeHostEntry(std::string_view hexHost) {
  if (hexHost.empty() || hexHost.size() % 2 != 0 || hexHost.size() / 2 > kMaxHostNameLength) return {};
  std::string host;
  for (size_t i = 0; i < hexHost.size(); i += 2) {
    const int high = HexDigit(hexHost[i]);
    const int low = HexDigit(hexHost[i + 1]);
    if (high < 0 || low < 0) return {};
    const char c = static_cast<char>(high * 16 + low);
    if (!IsHostCharacter(c)) return {};
    host.push_back(c);
  }
  if (host.front() == '-') return {};
  return host;
}
