/*
 * Finds a product's enciphered resource in a resource store through a row table, reads its bytes,
 * deciphers them by the resource's type and accepts them only when the digest check passes.
 * DpResourceProvider maps a project to a Full or Lite resource id. GetDp2Buf then runs ResourceId,
 * DpTypeOfResource, GetDpSize, GetDPFromResource, DecryptDpByType and CheckDpSha256ByType in that
 * order, and returns 0 at the first step that fails. DpAuthResourceTable takes the same path over
 * its own rows and returns a vector as long as the resource. Both classes keep only a reference to
 * the store, so the store must outlive them.
 */
#include "package/dp_resources.h"

#include <new>

#include "core/base/logger.h"
#include "package/dp_resource_table.h"

namespace {

// GetDp2Buf sizes its work buffer to this bound and also caps the caller's stated capacity at it.
constexpr uint64_t kMaxResourceSize = 0x200000;  // every resource fits in 2 MiB

// Each row holds a project id, a Full resource id and a Lite resource id. ResourceId stops at the
// first row whose project matches.
std::vector<DpResourceRow> ProductRows() {
  return {
      {0x10001, 131, 132}, {0x10002, 141, -1},  {0x20001, 151, -1},  {0x20002, 153, -1},
      {0x20003, 156, -1},  {0x10003, 158, 159}, {0x20004, 162, -1},  {0x10004, 164, 165},
      {0x20005, 166, -1},  {0x10005, 168, 169}, {0x10006, 170, 171}, {0x10007, 172, 173},
  };
}

}  // namespace

// With no store given, the resources embedded in the program are used.
DpResourceProvider::DpResourceProvider() : DpResourceProvider(EmbeddedResources()) {}

DpResourceProvider::DpResourceProvider(const ResourceStore& store) : Rows(ProductRows()), store_(store) {}

// If the first row for the project has -1 in the chosen column, the search stops there and does
// not look at later rows. A missing project and a missing id both log under the caller's step name
// and give -1.
int32_t DpResourceProvider::ResourceId(const char* step, int32_t projectId, bool useLite) const {
  for (const DpResourceRow& row : Rows) {
    if (row.ProjectId != projectId) continue;
    const int32_t id = useLite ? row.LiteId : row.FullId;
    if (id != -1) return id;
    break;
  }
  LogError("[%s] Failed to Get Resource ID, ProjectId: %d, UseLite: %d\n", step, projectId, useLite ? 1 : 0);
  return -1;
}

// Returns 0 both for a missing resource and for an empty one, so a caller cannot tell the two
// apart.
uint64_t DpResourceProvider::GetDPSizeFromResource(int32_t resourceId) const {
  auto resource = store_.Find(ResourceType, resourceId);
  if (!resource) {
    LogError("[%s] Failed to find resource\n", "GetDPSizeFromResource");
    return 0;
  }
  return resource->size();
}

// The size of work on entry is the capacity. The resource is copied to its front, and then work
// shrinks to the resource's length. For example, a 2 MiB work buffer and a 300000-byte resource
// leave work at 300000 bytes.
bool DpResourceProvider::GetDPFromResource(int32_t resourceId, std::vector<uint8_t>& work) const {
  const char* step = "GetDPFromResource";
  auto resource = store_.Find(ResourceType, resourceId);
  if (!resource) {
    LogError("[%s] Failed to find resource\n", step);
    return false;
  }
  if (resource->empty()) {
    LogError("[%s] Fail to Get ResourceSize\n", step);
    return false;
  }
  if (resource->size() > work.size()) {
    LogError("[%s] Error, Buf Size: %ld is not enough, ResourceSize: %ld\n", step,
             static_cast<long>(work.size()), static_cast<long>(resource->size()));
    return false;
  }
  std::copy(resource->begin(), resource->end(), work.begin());
  work.resize(resource->size());
  return true;
}

// A missing row, a missing resource and an empty resource all give 0. The 64-bit size is narrowed
// to 32 bits.
uint32_t DpResourceProvider::GetDpSize(int32_t projectId, bool useLite) const {
  const int32_t id = ResourceId("GetDpSize", projectId, useLite);
  if (id == -1) return 0;
  const uint64_t size = GetDPSizeFromResource(id);
  if (size == 0) {
    LogError("[%s] Fail to Get Dp Size from Resource\n", "GetDpSize");
    return 0;
  }
  return static_cast<uint32_t>(size);
}

// The row lookup, the type lookup and the size checks all run before DecryptDpByType writes
// anything into buffer.
uint32_t DpResourceProvider::GetDp2Buf(int32_t projectId, uint8_t* buffer, uint64_t* size, bool useLite) const {
  const char* step = "GetDp2Buf";
  const int lite = useLite ? 1 : 0;
  if (buffer == nullptr) {
    LogError("[%s] Error, input Buf is nullptr\n", step);
    return 0;
  }
  const int32_t id = ResourceId(step, projectId, useLite);
  if (id == -1) return 0;
  const int32_t type = DpTypeOfResource(id);
  if (type == -1) {
    LogError("[%s] Fail to Get Decrypt ID, ProjectId: %d, UseLite: %d\n", step, projectId, lite);
    return 0;
  }
  // Repeats the row lookup and reads only the resource's size, without copying its bytes.
  uint64_t dpSize = GetDpSize(projectId, useLite);
  if (dpSize == 0) {
    LogError("[%s] Fail to Get Dp Size, ProjectId: %d, UseLite: %d\n", step, projectId, lite);
    return 0;
  }
  std::vector<uint8_t> work;
  try {
    // The work buffer is always 2 MiB, whatever dpSize is. A failed allocation is logged and gives
    // 0 instead of throwing.
    work.resize(kMaxResourceSize);
  } catch (const std::bad_alloc&) {
    LogError("[%s] Failed to Allocate Dp Encrypted Buffer\n", step);
    return 0;
  }
  // The caller's buffer must hold the whole resource, as the work buffer must.
  const uint64_t capacity = size != nullptr && *size < kMaxResourceSize ? *size : kMaxResourceSize;
  // For example, *size of 1 MiB with a 1.5 MiB resource gives a capacity of 1 MiB, so the call
  // fails. A null size, or a *size above 2 MiB, leaves the capacity at 2 MiB.
  if (dpSize > capacity) {
    LogError("[%s] Error, Buf Size: %ld is not enough, Dp FileSize: %ld, ProjectId: %d, UseLite: %d\n", step,
             static_cast<long>(capacity), static_cast<long>(dpSize), projectId, lite);
    return 0;
  }
  if (!GetDPFromResource(id, work)) {
    LogError("[%s] Fail to Get Dp from Resource\n", step);
    return 0;
  }
  // dpSize carries the enciphered length, and size carries the caller's buffer, which ends up
  // holding the deciphered length that is returned.
  if (!DecryptDpByType(static_cast<uint32_t>(type), work.data(), &dpSize, buffer, size)) {
    LogError("[%s] Fail to Decrypt Dp\n", step);
    return 0;
  }
  if (!CheckDpSha256ByType(static_cast<uint32_t>(type), buffer, size)) {
    LogError("[%s] Decrypt Dp Sha256 check fail\n", step);
    return 0;
  }
  return static_cast<uint32_t>(*size);
}

// Only a reference to store is kept.
DpAuthResourceTable::DpAuthResourceTable(std::string resourceType, std::vector<DpAuthResourceRow> rows,
                                         const ResourceStore& store)
    : ResourceType(std::move(resourceType)), Rows(std::move(rows)), store_(store) {}

// The first row for the project wins. A row whose ResourceId is -1 counts the same as no row.
std::vector<uint8_t> DpAuthResourceTable::GetDpAuthBuf(const int32_t& projectId) const {
  const char* step = "GetDpAuthBuf";
  int32_t id = -1;
  for (const DpAuthResourceRow& row : Rows) {
    if (row.ProjectId == projectId) {
      id = row.ResourceId;
      break;
    }
  }
  if (id == -1) {
    LogError("[%s] Failed to Get Resource ID, ProjectId: %d\n", step, projectId);
    return {};
  }
  const int32_t type = DpTypeOfResource(id);
  if (type == -1) {
    LogError("[%s] Fail to Get Decrypt ID, ProjectId: %d\n", step, projectId);
    return {};
  }
  auto resource = store_.Find(ResourceType, id);
  if (!resource || resource->empty()) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "LINE_%d %s(), error\n", resource ? 388 : 383, step);
    return {};
  }
  // Deciphering reads from a copy and writes into a zero-filled buffer of the same length. Bytes
  // after outSize therefore stay zero, and the vector keeps the resource's full length.
  std::vector<uint8_t> copy(resource->begin(), resource->end());
  std::vector<uint8_t> result(copy.size(), 0);
  uint64_t inSize = copy.size();
  uint64_t outSize = result.size();
  if (!DecryptDpByType(static_cast<uint32_t>(type), copy.data(), &inSize, result.data(), &outSize)) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "LINE_%d %s(), error\n", 414, step);
    return {};
  }
  // The deciphered length may not exceed the enciphered length, which is also the size of result.
  if (outSize > copy.size()) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "LINE_%d %s(), error(DaAuthDecrypt and size)\n", 409, step);
    return {};
  }
  if (!CheckDpSha256ByType(static_cast<uint32_t>(type), result.data(), &outSize)) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "LINE_%d %s(), error\n", 414, step);
    return {};
  }
  return result;
}
