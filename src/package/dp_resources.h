#pragma once
// Device programmers, download agents and download-agent authentication files carried,
// enciphered, inside the executable: each is found by product, deciphered with its type's
// key and IV and accepted only when its digest matches.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/resources.h"

struct DpResourceRow {
  int32_t ProjectId;
  int32_t FullId;
  int32_t LiteId;  // -1: the product has no Lite programmer
};

// The "DEVICEPROGRAMMER" resources: one Full and possibly one Lite resource per product.
class DpResourceProvider {
 public:
  DpResourceProvider();
  explicit DpResourceProvider(const ResourceStore& store);

  // Size of the project's Full or Lite resource in bytes; 0 on failure.
  uint32_t GetDpSize(int32_t projectId, bool useLite) const;
  // Deciphers the project's resource into buffer. *size holds the buffer's capacity on
  // entry (at least the resource's size, see GetDpSize) and the deciphered length on
  // return, which is also the result; 0 on failure.
  uint32_t GetDp2Buf(int32_t projectId, uint8_t* buffer, uint64_t* size, bool useLite) const;

  std::string ResourceType = "DEVICEPROGRAMMER";
  std::vector<DpResourceRow> Rows;

 private:
  int32_t ResourceId(const char* step, int32_t projectId, bool useLite) const;
  uint64_t GetDPSizeFromResource(int32_t resourceId) const;
  bool GetDPFromResource(int32_t resourceId, std::vector<uint8_t>& work) const;

  const ResourceStore& store_;
};

struct DpAuthResourceRow {
  int32_t ProjectId;
  int32_t ResourceId;  // -1: none
};

// The "DP_AUTH" resources: one authentication file per MediaTek product.
class DpAuthResourceTable {
 public:
  DpAuthResourceTable(std::string resourceType, std::vector<DpAuthResourceRow> rows,
                      const ResourceStore& store = EmbeddedResources());

  // The project's authentication file, as long as its resource: the deciphered bytes
  // followed by zero bytes where the padding was. Empty on failure.
  std::vector<uint8_t> GetDpAuthBuf(const int32_t& projectId) const;

  std::string ResourceType;
  std::vector<DpAuthResourceRow> Rows;

 private:
  const ResourceStore& store_;
};
