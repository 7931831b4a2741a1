/*
 * Tests that ProductTable matches, row by row, a table written out as text. The test parses that
 * text into cells and compares id, code, name and listed flag. It also checks that ProjectPlatform
 * splits ids at 0x20000.
 */
#include "config/product_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The product list's table as it is written down, rows in order: row, id, code, name, listed.
const char kTypedTable[] = R"table(
| 0 | 0x10001 | "47113" | "Zorvane Aster" | yes |
| 1 | 0x10002 | "47123" | "Zorvane Birch" | yes |
| 2 | 0x20001 | "47211" | "Zorvane Cedar" | yes |
| 3 | 0x20003 | "47223" | "Zorvane Cedar Max" | yes |
| 4 | 0x10003 | "47311" | "Zorvane Dune Series" | yes |
| 5 | 0x10004 | "47213" | "Zorvane Elm" | yes |
| 6 | 0x20002 | "47224" | "Qorra Fern" | yes |
| 7 | 0x20004 | "47312" | "Qorra Gale Pro" | yes |
| 8 | 0x20005 | "47312T" | "Zorvane Dune Lite" | yes |
| 9 | 0x10005 | "47411" | "Zorvane (47411)" | no |
| 10 | 0x10006 | "47411Pro" | "Zorvane (47411Pro)" | no |
| 11 | 0x10007 | "47413" | "Zorvane (47413)" | no |
)table";

// The cells of each "| a | b |" line, blanks and quotes around them removed.
std::vector<std::vector<std::string>> Rows(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    // Skips the empty line that follows the raw string's opening.
    if (line.empty()) continue;
    std::vector<std::string> cells;
    // Dropping the leading '|' lets getline split at the remaining bars. The final bar leaves
    // nothing behind, so no extra cell is added.
    std::istringstream parts(line.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');) {
      // Removes the single blank on each side, so " 0 " becomes "0".
      cell = cell.substr(1, cell.size() - 2);
      // Then strips the quotes, so "\"47113\"" becomes 47113.
      if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
      cells.push_back(cell);
    }
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

TEST(ProductTable, HoldsTheTwelveProductsInOrder) {
  const auto typed = Rows(kTypedTable);
  ASSERT_EQ(ProductTable.size(), typed.size());
  for (size_t i = 0; i < ProductTable.size(); ++i) {
    const auto& row = typed[i];
    ASSERT_EQ(row.size(), 5u);
    SCOPED_TRACE(row[2]);
    EXPECT_EQ(row[0], std::to_string(i));
    // Parses "0x10001" in base 16; stol accepts the 0x prefix.
    const ProjectId id = static_cast<ProjectId>(std::stol(row[1], nullptr, 16));
    EXPECT_EQ(ProductTable[i].ProjectId, id);
    EXPECT_EQ(ProductTable[i].ProjectCode, row[2]);
    EXPECT_EQ(ProductTable[i].ProductName, row[3]);
    EXPECT_EQ(ProductTable[i].Listed, row[4] == "yes");
    // Ids below 0x20000 belong to the first platform, so 0x10004 maps to kPlatformQualcomm and
    // 0x20002 to kPlatformMediaTek.
    EXPECT_EQ(ProjectPlatform(id), id < 0x20000 ? kPlatformQualcomm : kPlatformMediaTek);
  }
}
