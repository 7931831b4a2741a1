#pragma once
// The products the tool serves. A ProjectId is platform << 16 | model; platform 1 is
// Qualcomm, 2 is MediaTek, and 0 means no project.
#include <array>
#include <cstdint>
#include <string_view>

using ProjectId = int32_t;

inline constexpr ProjectId kPlatformQualcomm = 0x10000;
inline constexpr ProjectId kPlatformMediaTek = 0x20000;
inline constexpr ProjectId kHighestProjectId = 0x20006;

// The platform part of an id: kPlatformQualcomm, kPlatformMediaTek or something else.
constexpr ProjectId ProjectPlatform(ProjectId id) { return id & ~0xFFFF; }

struct ProductInfo {
  int32_t ProjectId;  // a ProjectId
  const char* ProjectCode;
  const char* ProductName;
  bool Listed;  // offered by the product chooser; the others are reached by detection only
};

inline constexpr size_t kProductCount = 12;
extern const std::array<ProductInfo, kProductCount> ProductTable;

// The first row whose project code equals `code` byte for byte, or nullptr.
const ProductInfo* FindProductByCode(std::string_view code);
// The first row with this id, or nullptr.
const ProductInfo* FindProductById(ProjectId id);
