#include "core/config/product_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(ProductTable, CodesAndIdsAreUniqueAndIdsNameTheirPlatform) {
  std::set<std::string> codes;
  std::set<ProjectId> ids;
  for (const ProductInfo& row : ProductTable) {
    codes.insert(row.ProjectCode);
    ids.insert(row.ProjectId);
    ProjectId platform = ProjectPlatform(row.ProjectId);
    EXPECT_TRUE(platform == kPlatformQualcomm || platform == kPlatformMediaTek) << row.ProjectCode;
    EXPECT_LE(row.ProjectId, kHighestProjectId);
  }
  EXPECT_EQ(codes.size(), kProductCount);
  EXPECT_EQ(ids.size(), kProductCount);
}
