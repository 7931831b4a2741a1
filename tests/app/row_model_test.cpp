#include "app/row_model.h"

#include <gtest/gtest.h>

#include "support/global_log_capture.h"

namespace {

uint32_t Code(uint32_t row, uint32_t code) { return (row << 24) | code; }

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
  EXPECT_EQ(row.cells, (std::array<std::string, 6>{"2", "ttyUSB3", "N/A", "", "", ""}));
  EXPECT_EQ(row.colourClass, ROW_COLOUR_NONE);
  EXPECT_FALSE(row.progress.visible);
}

TEST(RowModel, TheListTakesAtMost255Rows) {
  RowModel list;
  for (int i = 0; i < kDeviceListRowLimit; ++i) ASSERT_EQ(list.InsertRow("ttyUSB" + std::to_string(i)), i);
  EXPECT_EQ(list.InsertRow("ttyUSB255"), -1);
  EXPECT_EQ(list.RowCount(), 255);
}

TEST(RowModel, EachStatusTextSetsTheInformationAndTheRowColours) {
  RowModel list;
  list.InsertRow("ttyUSB0");
  struct Case {
    uint32_t code;
    const char* text;
    int32_t colourClass;
    uint32_t background;
    uint32_t textColour;
  } cases[] = {
      {ROW_TEXT_DONE, "Task Complete", 2, 0x98FB98, 0x008000},
      {ROW_TEXT_INFO, "Start Sahara Protocol Init", 1, 0xFFFFFF, 0x000000},
      {ROW_TEXT_ERROR, "Open Port Failed", 3, 0xCBC0FF, 0x0000FF},
      {0x10500, "odd class", 1, 0xFFFFFF, 0x000000},  // any other class is neutral
      {0x10000, "class 0", 1, 0xFFFFFF, 0x000000},    // also 0: never the list's own colours
  };
  for (const Case& c : cases) {
    list.SendRowText(Code(0, c.code), c.text);
    const DeviceListRow row = list.Row(0);
    EXPECT_EQ(row.cells[COLUMN_INFORMATION], c.text);
    EXPECT_EQ(row.colourClass, c.colourClass) << c.text;
    EXPECT_EQ(ColoursOfClass(row.colourClass).background, c.background) << c.text;
    EXPECT_EQ(ColoursOfClass(row.colourClass).text, c.textColour) << c.text;
  }
}

TEST(RowModel, ProgressShowsTheBarAndAnyOtherSubCodeHidesIt) {
  RowModel list;
  list.InsertRow("ttyUSB0");
  list.SendRowProgress(Code(0, ROW_PROGRESS_START), 1000);
  EXPECT_EQ(list.Row(0).progress, (RowProgress{true, 1000, 0}));
  list.SendRowProgress(Code(0, ROW_PROGRESS_POS), 500);
  EXPECT_EQ(list.Row(0).progress, (RowProgress{true, 1000, 500}));
  list.SendRowProgress(Code(0, 0x20300), 0);
  EXPECT_FALSE(list.Row(0).progress.visible);
  list.SendRowProgress(Code(0, ROW_PROGRESS_POS), 600);  // a position shows the bar again
  EXPECT_EQ(list.Row(0).progress, (RowProgress{true, 1000, 600}));
  list.HideRowProgress(0);
  EXPECT_FALSE(list.Row(0).progress.visible);
}

TEST(RowModel, MessagesForMissingRowsAreDroppedAndUnknownKindsLogged) {
  GlobalLogCapture log;
  RowModel list;
  for (int i = 0; i < 3; ++i) list.InsertRow("ttyUSB" + std::to_string(i));
  const DeviceListRow before = list.Row(2);
  list.SendRowText(Code(5, ROW_TEXT_DONE), "Task Complete");
  list.SendRowProgress(Code(5, 0), 1);                 // not even a kind-0 line for a missing row
  list.SendRowText(Code(0xFF, ROW_TEXT_INFO), "x");    // rows compare unsigned
  list.SendRowText(Code(2, 0x00100), "kind 0");
  list.SendRowProgress(Code(2, 0x30100), 7);
  EXPECT_EQ(list.Row(2), before);
  const std::string text = log.StopAndRead();
  EXPECT_EQ(text.find("Unknown Message send."), text.rfind("Unknown Message send."));
  EXPECT_NE(text.find("Unknown Message send."), std::string::npos);
  EXPECT_NE(text.find("Undefined Message send."), std::string::npos);
  EXPECT_EQ(text.find("Undefined Message send."), text.rfind("Undefined Message send."));
}

TEST(RowModel, AFastEngineIsAnnouncedOnceUntilTheObserverTakesTheRow) {
  RowModel list;
  CountingObserver observer;
  list.SetObserver(&observer);
  list.InsertRow("ttyUSB0");
  list.InsertRow("ttyUSB1");
  EXPECT_EQ(observer.inserted, 2);

  list.SendRowProgress(Code(0, ROW_PROGRESS_START), 100000);
  for (int32_t pos = 1; pos <= 100000; ++pos) list.SendRowProgress(Code(0, ROW_PROGRESS_POS), pos);
  EXPECT_EQ(observer.changed, 1);
  EXPECT_EQ(list.TakeRow(0).progress.position, 100000);  // the observer sees the latest

  list.SendRowProgress(Code(0, ROW_PROGRESS_POS), 100000);  // no change, no notice
  EXPECT_EQ(observer.changed, 1);
  list.SendRowText(Code(0, ROW_TEXT_DONE), "Task Complete");
  list.SendRowText(Code(1, ROW_TEXT_INFO), "Waiting for Connect");  // rows are announced apart
  EXPECT_EQ(observer.changed, 3);
  list.SetObserver(nullptr);
}

}  // namespace
