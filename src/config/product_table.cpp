/*
 * A fixed product table searched linearly. Each lookup returns a pointer into the static table, or
 * nullptr when no row matches.
 */
#include "config/product_table.h"

// Codes are compared whole, so "47312" finds Qorra Gale Pro and never the row for "47312T".
const std::array<ProductInfo, kProductCount> ProductTable = {{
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
}};

const ProductInfo* FindProductByCode(std::string_view code) {
  if (code.empty()) return nullptr;
  for (const ProductInfo& row : ProductTable) {
    if (code == row.ProjectCode) return &row;
  }
  return nullptr;
}

// Every row's id carries a platform part, so id 0 ("no project") finds no row and gives nullptr.
const ProductInfo* FindProductById(ProjectId id) {
  for (const ProductInfo& row : ProductTable) {
    if (row.ProjectId == id) return &row;
  }
  return nullptr;
}
