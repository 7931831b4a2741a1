#include "config/product_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct Row {
  ProjectId id;
  std::string code;
  std::string name;
  bool listed;
};

// The product table as the product list gives it, row by row.
const Row kProducts[] = {
    {0x10001, "47113", "Zorvane Aster", true},
    {0x10002, "47123", "Zorvane Birch", true},
    {0x20001, "47211", "Zorvane Cedar", true},
    {0x20003, "47223", "Zorvane Cedar Max", true},
    {0x10003, "47311", "Zorvane Dune Series", true},
    {0x10004, "47213", "Zorvane Elm", true},
    {0x20002, "47224", "Qorra Fern", true},
    {0x20004, "47312", "Qorra Gale Pro", true},
    {0x20005, "47312T", "Zorvane Dune Lite", true},
    {0x10005, "47411", "Zorvane (47411)", false},
    {0x10006, "47411Pro", "Zorvane (47411Pro)", false},
    {0x10007, "47413", "Zorvane (47413)", false},
};
}  // namespace

TEST(ProductTable, HoldsTheTwelveProductsInOrder) {
  ASSERT_EQ(ProductTable.size(), std::size(kProducts));
  for (size_t i = 0; i < ProductTable.size(); ++i) {
    SCOPED_TRACE(kProducts[i].code);
    EXPECT_EQ(ProductTable[i].ProjectId, kProducts[i].id);
    EXPECT_EQ(ProductTable[i].ProjectCode, kProducts[i].code);
    EXPECT_EQ(ProductTable[i].ProductName, kProducts[i].name);
    EXPECT_EQ(ProductTable[i].Listed, kProducts[i].listed);
    EXPECT_EQ(ProjectPlatform(kProducts[i].id), kProducts[i].id < 0x20000 ? kPlatformQualcomm : kPlatformMediaTek);
  }
}
