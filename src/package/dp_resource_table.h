#pragma once
// The fixed tables of the device-programmer resources: which resource ids belong to which
// type, and per type its name, file name, digest, key and IV (from the product bundle).
// Built once, read-only afterwards.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t kDpTypeCount = 23;

struct DpTypeEntry {
  int32_t Type = 0;
  std::string Name;
  std::string FileName;
  std::string ExpectedSha256;  // of the deciphered content, 64 lowercase hex digits
  const uint8_t* Iv = nullptr;   // 16 bytes, or null when the bundle has none
  const uint8_t* Key = nullptr;  // 32 bytes, or null when the bundle has none
};

// {resource id, type} for the 23 resources.
const std::vector<std::pair<int32_t, int32_t>>& DpResourceTypeMap();
// The 23 types, indexed by type.
const std::vector<DpTypeEntry>& DpTypeTable();
// The type of a resource id, -1 when the map has none.
int32_t DpTypeOfResource(int32_t resourceId);

// AES-256-CBC decipherment of a resource of the given type; *outSize receives the length.
bool DecryptDpByType(uint32_t type, const uint8_t* in, uint64_t* inSize, uint8_t* out, uint64_t* outSize);
// Whether the SHA-256 of the data equals the type's expected digest.
bool CheckDpSha256ByType(uint32_t type, const uint8_t* data, const uint64_t* size);
