#pragma once
// Resources carried inside the executable (device programmers, download agents and their
// authentication files), found by type name and numeric id.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

class ResourceStore {
 public:
  virtual ~ResourceStore() = default;
  // The bytes of the resource of this type and id; nullopt when there is none.
  virtual std::optional<std::span<const uint8_t>> Find(std::string_view type, int32_t id) const = 0;
};

// The resources embedded at build time from the product bundle.
const ResourceStore& EmbeddedResources();
