/*
 * Serves the build-time embedded resource table through the ResourceStore interface, searching it
 * entry by entry for a matching type and id.
 */
#include "core/base/resources.h"

#include "core/base/embedded_resource_table.h"

namespace {

class EmbeddedResourceStore final : public ResourceStore {
 public:
  // Returns the first entry matching both id and type, so a later duplicate is never reached.
  std::optional<std::span<const uint8_t>> Find(std::string_view type, int32_t id) const override {
    for (const EmbeddedResourceEntry& entry : EmbeddedResourceTable()) {
      if (entry.id == id && type == entry.type) return std::span<const uint8_t>(entry.data, entry.size);
    }
    return std::nullopt;
  }
};

}  // namespace

const ResourceStore& EmbeddedResources() {
  static const EmbeddedResourceStore store;
  return store;
}
