#pragma once
// The table of resources compiled into the executable from the product bundle's manifest.
// Generated at build time; read it through EmbeddedResources() (resources.h).
#include <cstdint>
#include <span>

struct EmbeddedResourceEntry {
  const char* type;     // resource type name, such as "DEVICEPROGRAMMER"
  int32_t id;           // numeric resource id
  const uint8_t* data;
  uint64_t size;
};

std::span<const EmbeddedResourceEntry> EmbeddedResourceTable();
