#pragma once
// The hosts the reachability check pings, searched in list order. Each entry is a host
// name written as hexadecimal text, two digits a character, and turned back into the name
// only when it is pinged. The names are the product's own: they come from the product
// bundle, never from a file the operator controls (an answering intranet host unlocks the
// unsafe flash modes). A bundle without them leaves both lists empty, so that the tool
// sends nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct HostList {
  int32_t kind = 0;  // 0 intranet, 1 internet; informational only
  std::vector<std::string> entries;
};

struct HostLists {
  HostList intranet{0, {}};
  HostList internet{1, {}};
};

// The longest host name an entry may hold.
inline constexpr size_t kMaxHostNameLength = 259;

// Looks a named product secret up (BundleSecret): its bytes, or empty.
using SecretLookup = std::function<std::span<const uint8_t>(std::string_view name)>;

// The bundle's entries INTRANET_HOST_<n> and INTERNET_HOST_<n>, n counting from 0 while
// the bundle has them (at most kMaxBundleHosts of each).
inline constexpr int kMaxBundleHosts = 16;
HostLists BuildHostLists();
HostLists BuildHostLists(const SecretLookup& secret);

// The host name of one entry, or empty when the entry is refused: empty, an odd number of
// digits or anything but hexadecimal digits, longer than kMaxHostNameLength characters, a
// name that would read as an option (a leading "-" or "/"), or characters other than
// letters, digits, ".", ":" and "-".
std::string DecodeHostEntry(std::string_view hexHost);
