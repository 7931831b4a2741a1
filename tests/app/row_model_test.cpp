/*
 * RowModel keeps the device list rows: each insert fills fixed cells and returns the row index, up
 * to a fixed limit. Status texts set a row's information cell and colour class, and progress calls
 * show, move and hide a per-row bar. Calls for rows that do not exist change nothing. With an
 * observer set, each row is announced once on insertion and once per batch of changes. The next
 * notice for that row comes only after TakeRow.
 */
#include "app/row_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts the notices; takes a row only when the test says so (as a widget that repaints later).
class CountingObserver : public RowObserver {
 public:
  void OnRowInserted(int32_t row) override { ++inserted; }
  void OnRowChanged(int32_t row) override { ++changed; }
  int inserted = 0;
  int changed = 0;
};

TEST(RowModel, ANewRowShowsItsNumberPortAndNoArrival) {
  RowModel list;
  EXPECT_EQ(list.InsertRow("ttyUSB0"), 0);
  EXPECT_EQ(list.InsertRow("ttyUSB3"), 1);
  const DeviceListRow row = list.Row(1);
  // The first cell is the index plus one, so row 1 shows "2". It is followed by the port, "N/A"
  // and three empty cells.
  EXPECT_EQ(row.cells, (std::array<std::string, 6>{"2", "ttyUSB3", "N/A", "", "", ""}));
  EXPECT_EQ(row.colourClass, ROW_COLOUR_NONE);
  EXPECT_FALSE(row.progress.visible);
}

TEST(RowModel, TheListTakesAtMost255Rows) {
  RowModel list;
  // Each accepted insert returns its new index, 0 through 254; RowCount below confirms the limit
  // is 255.
  for (int i = 0; i < kDeviceListRowLimit; ++i) ASSERT_EQ(list.InsertRow("ttyUSB" + std::to_string(i)), i);
  // An insert past the limit returns -1 and adds no row.
  EXPECT_EQ(list.InsertRow("ttyUSB255"), -1);
  EXPECT_EQ(list.RowCount(), 255);
}

TEST(RowModel, EachStatusTextSetsTheInformationAndTheRowColours) {
  RowModel list;
  list.InsertRow("ttyUSB0");
  struct Case {
    int32_t kind;
    const char* text;
    int32_t colourClass;
    uint32_t background;
    uint32_t textColour;
  } cases[] = {
      {ROW_TEXT_DONE, "Task Complete", 2, 0x98FB98, 0x008000},
      {ROW_TEXT_INFO, "Start Sahara Protocol Init", 1, 0xFFFFFF, 0x000000},
      {ROW_TEXT_ERROR, "Open Port Failed", 3, 0xCBC0FF, 0x0000FF},
      {5, "odd class", 1, 0xFFFFFF, 0x000000},  // any other class is neutral
      {0, "class 0", 1, 0xFFFFFF, 0x000000},    // also 0: never the list's own colours
  };
  // All cases reuse row 0 in turn, so each one also checks that a new text replaces the previous
  // class instead of keeping it.
  for (const Case& c : cases) {
    list.SetRowInformation(0, c.kind, c.text);
    const DeviceListRow row = list.Row(0);
    EXPECT_EQ(row.cells[COLUMN_INFORMATION], c.text);
    EXPECT_EQ(row.colourClass, c.colourClass) << c.text;
    EXPECT_EQ(ColoursOfClass(row.colourClass).background, c.background) << c.text;
    EXPECT_EQ(ColoursOfClass(row.colourClass).text, c.textColour) << c.text;
  }
}

TEST(RowModel, ProgressShowsTheBarUntilHidden) {
  RowModel list;
  list.InsertRow("ttyUSB0");
  list.StartRowProgress(0, 1000);
  EXPECT_EQ(list.Row(0).progress, (RowProgress{true, 1000, 0}));
  list.SendRowPosition(0, 500);
  EXPECT_EQ(list.Row(0).progress, (RowProgress{true, 1000, 500}));
  list.HideRowProgress(0);
  EXPECT_FALSE(list.Row(0).progress.visible);
  // A position alone makes the bar visible again and keeps the earlier range of 1000.
  list.SendRowPosition(0, 600);  // a position shows the bar again
  EXPECT_EQ(list.Row(0).progress, (RowProgress{true, 1000, 600}));
  list.HideRowProgress(0);
  EXPECT_FALSE(list.Row(0).progress.visible);
}

TEST(RowModel, MessagesForMissingRowsAreDropped) {
  RowModel list;
  for (int i = 0; i < 3; ++i) list.InsertRow("ttyUSB" + std::to_string(i));
  const std::vector<DeviceListRow> before = {list.Row(0), list.Row(1), list.Row(2)};
  // Rows 5 and 0xFF lie past the three rows and -1 lies below them; every call must leave all rows
  // equal to the snapshot.
  list.SendRowText(5, ROW_TEXT_DONE, "Task Complete");
  list.StartRowProgress(5, 1);
  list.SendRowPosition(-1, 1);
  list.SendRowText(0xFF, ROW_TEXT_INFO, "x");
  EXPECT_EQ((std::vector<DeviceListRow>{list.Row(0), list.Row(1), list.Row(2)}), before);
}

TEST(RowModel, AFastEngineIsAnnouncedOnceUntilTheObserverTakesTheRow) {
  RowModel list;
  CountingObserver observer;
  list.SetObserver(&observer);
  list.InsertRow("ttyUSB0");
  list.InsertRow("ttyUSB1");
  EXPECT_EQ(observer.inserted, 2);

  // All 100000 updates produce a single OnRowChanged, because the row counts as announced until
  // TakeRow is called.
  list.StartRowProgress(0, 100000);
  for (int32_t pos = 1; pos <= 100000; ++pos) list.SendRowPosition(0, pos);
  EXPECT_EQ(observer.changed, 1);
  // TakeRow returns the current row and re-arms notices for it.
  EXPECT_EQ(list.TakeRow(0).progress.position, 100000);  // the observer sees the latest

  // A position equal to the stored one is not a change, so even a taken row gets no notice.
  list.SendRowPosition(0, 100000);  // no change, no notice
  EXPECT_EQ(observer.changed, 1);
  list.SendRowText(0, ROW_TEXT_DONE, "Task Complete");
  // Row 1 had no pending notice, so its change is announced on its own and the count goes from 1
  // to 3.
  list.SendRowText(1, ROW_TEXT_INFO, "Waiting for Connect");  // rows are announced apart
  EXPECT_EQ(observer.changed, 3);
  // The observer is destroyed before the list, so the list's pointer to it is cleared first.
  list.SetObserver(nullptr);
}

}  // namespace
