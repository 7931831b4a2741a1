#pragma once
// Product-line secrets (package region keys, programmer keys, device-record constants).
// They come from the product bundle chosen at build time, never from literals in the code.
#include <cstdint>
#include <span>
#include <string_view>

// The named secret's bytes, or an empty span when the bundle has no such entry.
std::span<const uint8_t> BundleSecret(std::string_view name);
