/*
 * Builds the device-programmer type tables from a fixed list of resource ids, names and file
 * names, plus per-type secrets fetched from the bundle, and uses them to decipher a resource and
 * to check its digest. Both tables are built on first call and kept for the process.
 * DecryptDpByType and CheckDpSha256ByType bound the type with IsValidType first, then index
 * DpTypeTable by it.
 */
#include "package/dp_resource_table.h"

#include <ostream>
#include <span>

#include "core/base/bundle.h"
#include "core/base/cipher.h"
#include "core/base/console.h"
#include "package/sha256_hex.h"

namespace {

struct TypeNames {
  int32_t resourceId;
  const char* name;
  const char* fileName;
};

// Row i is type i: its position is the type number used by both tables and by the bundle secret
// names, so reordering rows renumbers the types and changes which secrets each one gets.
constexpr TypeNames kTypes[kDpTypeCount] = {
    {131, "47113_FULL", "47113_DP_Full.elf"},       {132, "47113_LITE", "47113_DP_Lite.elf"},
    {141, "47123_FULL", "47123_DP_Full.melf"},      {151, "47211_DA_BR", "47211_DA_BR.bin"},
    {152, "47211_DA_AUTH", "47211_DA_AUTH.auth"},   {153, "47224_DA_BR", "47224_DA_BR.bin"},
    {154, "47224_DA_AUTH", "47224_DA_AUTH.auth"},   {156, "47223_DA_BR", "47223_DA_BR.bin"},
    {157, "47223_DA_AUTH", "47223_DA_AUTH.auth"},   {158, "47311_FULL", "47311_DP_Full.melf"},
    {159, "47311_LITE", "47311_DP_Lite.melf"},      {162, "47312_DA_BR", "47312_DA_BR.bin"},
    {163, "47312_DA_AUTH", "47312_DA_AUTH.auth"},   {164, "47213_FULL", "47213_DP_Full.melf"},
    {165, "47213_LITE", "47213_DP_Lite.melf"},      {166, "47312T_DA_BR", "47312T_DA_BR.bin"},
    {167, "47312T_DA_AUTH", "47312T_DA_AUTH.auth"}, {168, "47411_FULL", "47411_DP_Full.melf"},
    {169, "47411_LITE", "47411_DP_Lite.melf"},      {170, "47411PRO_FULL", "47411PRO_DP_Full.melf"},
    {171, "47411PRO_LITE", "47411PRO_DP_Lite.melf"}, {172, "47413_FULL", "47413_DP_Full.melf"},
    {173, "47413_LITE", "47413_DP_Lite.melf"},
};

// A bundle secret of exactly `size` bytes, or null.
const uint8_t* SecretOfSize(const std::string& name, size_t size) {
  // A secret of any other length, including a missing one, yields null, which DecryptDpByType
  // treats as an absent key or IV.
  std::span<const uint8_t> secret = BundleSecret(name);
  return secret.size() == size ? secret.data() : nullptr;
}

std::string SecretAsHex(const std::string& name) {
  std::span<const uint8_t> secret = BundleSecret(name);
  return ToLowerHex(secret.data(), secret.size());
}

// The type is unsigned, so one bound check admits exactly 0 to 22; a negative int passed in
// converts to a huge value, which is rejected and printed as that unsigned number.
bool IsValidType(uint32_t type) {
  if (type < kDpTypeCount) return true;
  ConsoleErr() << "Invalid Type: " << type << std::endl;
  return false;
}

}  // namespace

const std::vector<std::pair<int32_t, int32_t>>& DpResourceTypeMap() {
  // Built once, on first call; initialization of a function-local static is thread-safe, so
  // concurrent first callers all get the same vector.
  static const std::vector<std::pair<int32_t, int32_t>> map = [] {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t type = 0; type < static_cast<int32_t>(kDpTypeCount); ++type) {
      pairs.emplace_back(kTypes[type].resourceId, type);
    }
    return pairs;
  }();
  return map;
}

const std::vector<DpTypeEntry>& DpTypeTable() {
  static const std::vector<DpTypeEntry> table = [] {
    std::vector<DpTypeEntry> entries;
    for (int32_t type = 0; type < static_cast<int32_t>(kDpTypeCount); ++type) {
      const std::string n = std::to_string(type);
      // Secret names carry the decimal type: type 7 reads DP_SHA256_7, DP_IV_7 (kept only at 16
      // bytes) and DP_KEY_7 (kept only at 32 bytes).
      entries.push_back({type, kTypes[type].name, kTypes[type].fileName, SecretAsHex("DP_SHA256_" + n),
                         SecretOfSize("DP_IV_" + n, 16), SecretOfSize("DP_KEY_" + n, 32)});
    }
    return entries;
  }();
  return table;
}

int32_t DpTypeOfResource(int32_t resourceId) {
  // Linear scan of the 23 pairs, first match wins: resource 131 gives type 0, and 173 gives type
  // 22.
  for (const auto& [id, type] : DpResourceTypeMap()) {
    if (id == resourceId) return type;
  }
  return -1;
}

bool DecryptDpByType(uint32_t type, const uint8_t* in, uint64_t* inSize, uint8_t* out, uint64_t* outSize) {
  if (!IsValidType(type)) return false;
  // Only the first null argument, in parameter order, is reported.
  const char* missing = in == nullptr        ? "Error, InputBuffer is NULL"
                        : inSize == nullptr  ? "Error, InputBufSize is NULL"
                        : out == nullptr     ? "Error, OutputBuffer is NULL"
                        : outSize == nullptr ? "Error, OutputBufSize is NULL"
                                             : nullptr;
  if (missing != nullptr) {
    ConsoleErr() << missing << std::endl;
    return false;
  }
  const DpTypeEntry& entry = DpTypeTable()[type];
  // A key or IV missing from the bundle fails with the same message as a failed decipherment, so
  // the log cannot tell the two apart.
  if (entry.Key == nullptr || entry.Iv == nullptr ||
      !Aes256CbcDecrypt(out, outSize, in, inSize, entry.Key, entry.Iv)) {
    ConsoleErr() << "Failed to Decryped Input Buffer" << std::endl;
    return false;
  }
  return true;
}

bool CheckDpSha256ByType(uint32_t type, const uint8_t* data, const uint64_t* size) {
  if (!IsValidType(type)) return false;
  if (data == nullptr) {
    ConsoleErr() << "Error, InputBuffer is NULL" << std::endl;
    return false;
  }
  if (size == nullptr) {
    ConsoleErr() << "Error, InputDataSize is NULL" << std::endl;
    return false;
  }
  // An empty digest (hashing failed) never matches, not even a bundle without one.
  const std::string digest = CalcSha256Hex(data, size);
  // Exact string comparison: the computed digest must match the expected one character for
  // character, case included.
  if (digest.empty() || digest != DpTypeTable()[type].ExpectedSha256) {
    ConsoleErr() << "Error, Sha256 has is mis-match" << std::endl;
    return false;
  }
  ConsoleOut() << "Sha256 hash is match !" << std::endl;
  return true;
}
