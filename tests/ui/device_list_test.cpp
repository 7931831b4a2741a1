// The device list as a person sees it: texts and colours of a row's last status, and
// status updates from many fast engines reaching the screen at a bounded pace.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/ui/device_list_delegate.h"
#include "app/ui/device_list_model.h"
#include "ui/ui_test_support.h"

namespace {

TEST(DeviceListModel, ShowsEachRowsTextsAndTheColoursOfItsLastStatus) {
  UiTestApp();
  RowModel rows;
  DeviceListModel model(rows);
  rows.InsertRow("ttyUSB0");
  rows.InsertRow("ttyUSB1");
  rows.SendRowText(0, ROW_TEXT_DONE, "Task Complete");
  rows.SendRowText(1, ROW_TEXT_ERROR, "Open Port Failed");
  ASSERT_TRUE(RunEventsUntil([&] { return CellText(model, 1, COLUMN_INFORMATION) == "Open Port Failed"; }));
  EXPECT_EQ(CellText(model, 0, COLUMN_ID), "1");
  EXPECT_EQ(CellText(model, 0, COLUMN_COM), "ttyUSB0");
  EXPECT_EQ(CellText(model, 0, COLUMN_STATUS), "N/A");
  EXPECT_EQ(model.headerData(COLUMN_INFORMATION, Qt::Horizontal, Qt::DisplayRole).toString(), "Information");
  const struct {
    int row;
    QColor background, text;
  } expected[] = {{0, QColor(0x98, 0xFB, 0x98), QColor(0x00, 0x80, 0x00)},
                  {1, QColor(0xFF, 0xC0, 0xCB), QColor(0xFF, 0x00, 0x00)}};
  for (const auto& e : expected) {
    EXPECT_EQ(model.index(e.row, COLUMN_INFORMATION).data(Qt::BackgroundRole).value<QColor>(), e.background);
    EXPECT_EQ(model.index(e.row, COLUMN_INFORMATION).data(Qt::ForegroundRole).value<QColor>(), e.text);
  }
  rows.SendRowText(0, ROW_TEXT_INFO, "Sahara");
  ASSERT_TRUE(RunEventsUntil([&] { return CellText(model, 0, COLUMN_INFORMATION) == "Sahara"; }));
  EXPECT_EQ(model.index(0, COLUMN_INFORMATION).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
}

TEST(DeviceListModel, EightFastEnginesAreShownAtMostAboutThirtyTimesASecond) {
  UiTestApp();
  RowModel rows;
  DeviceListModel model(rows);
  constexpr int kRows = 8;
  constexpr int kSteps = 20000;
  for (int row = 0; row < kRows; ++row) rows.InsertRow("ttyUSB" + std::to_string(row));
  std::atomic<int> done{0};
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> engines;
  for (int row = 0; row < kRows; ++row) {
    engines.emplace_back([&, row] {
      rows.StartRowProgress(row, kSteps);
      for (int position = 1; position <= kSteps; ++position) rows.SendRowPosition(row, position);
      ++done;
    });
  }
  const bool allShown = RunEventsUntil([&] {
    if (done < kRows) return false;
    for (int row = 0; row < kRows; ++row)
      if (model.index(row, COLUMN_PROGRESS).data(DeviceListModel::ProgressPositionRole).toInt() != kSteps) return false;
    return true;
  });
  for (std::thread& engine : engines) engine.join();
  ASSERT_TRUE(allShown) << "the last position of every row reaches the list";
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  EXPECT_LE(model.Refreshes(), elapsedMs / DeviceListModel::kRefreshIntervalMs + 2)
      << kRows * kSteps << " updates in " << elapsedMs << " ms";
}

TEST(DeviceListDelegate, PaintsTheBarInTheProgressCellOnlyWhileItIsShown) {
  UiTestApp();
  RowModel rows;
  DeviceListModel model(rows);
  QTableView view;
  view.setModel(&model);
  view.setItemDelegate(new DeviceListDelegate(&view));
  view.resize(600, 200);
  view.setColumnWidth(COLUMN_PROGRESS, 100);
  view.show();
  rows.InsertRow("ttyUSB0");
  rows.StartRowProgress(0, 1000);
  rows.SendRowPosition(0, 500);
  ASSERT_TRUE(RunEventsUntil([&] { return model.index(0, 0).data(DeviceListModel::ProgressPositionRole).toInt() == 500; }));
  const auto pixelAt = [&](double fraction) {
    const QRect cell = view.visualRect(model.index(0, COLUMN_PROGRESS));
    return view.viewport()->grab().toImage().pixelColor(cell.left() + int(cell.width() * fraction), cell.top() + 3);
  };
  EXPECT_EQ(pixelAt(0.2), QColor(0xFF, 0x00, 0x00)) << "the done half";
  EXPECT_EQ(pixelAt(0.8), QColor(0x19, 0x19, 0x19)) << "the half to go";
  rows.HideRowProgress(0);
  ASSERT_TRUE(RunEventsUntil([&] { return !model.index(0, 0).data(DeviceListModel::ProgressVisibleRole).toBool(); }));
  EXPECT_NE(pixelAt(0.2), QColor(0xFF, 0x00, 0x00));
}

TEST(DeviceListModel, TheTimeCellCountsFromTheRunsStartIsRepaintedWhileItRunsAndKeepsItsEnd) {
  UiTestApp();
  RowModel rows;
  std::chrono::steady_clock::time_point now{};
  DeviceListModel model(rows, [&] { return now; });
  rows.InsertRow("ttyUSB0");
  rows.StartRunTime(0, now);
  ASSERT_TRUE(RunEventsUntil([&] { return CellText(model, 0, COLUMN_TIME) == "0 s"; }));

  QSignalSpy repaints(&model, &QAbstractItemModel::dataChanged);
  now += std::chrono::milliseconds(2500);
  ASSERT_TRUE(RunEventsUntil([&] { return !repaints.empty(); })) << "nothing but the clock changed";
  EXPECT_EQ(repaints.front()[0].toModelIndex(), model.index(0, COLUMN_TIME));
  EXPECT_EQ(CellText(model, 0, COLUMN_TIME), "2 s");

  rows.EndRunTime(0, now);
  model.Refresh();
  now += std::chrono::seconds(5);
  EXPECT_EQ(CellText(model, 0, COLUMN_TIME), "2 s") << "an ended run keeps its time";
  rows.ClearRunTime(0);
  model.Refresh();
  EXPECT_EQ(CellText(model, 0, COLUMN_TIME), "");
}

// A row's change is made under the model's lock and told to the window after it: while the
// notice is on its way (here: not yet sent), a pass must still show the row as it is, or
// the last run's outcome would stay in view after Stop emptied the row and a new run began.
TEST(DeviceListModel, APassShowsAChangeWhoseNoticeIsStillOnItsWay) {
  UiTestApp();
  RowModel rows;
  DeviceListModel model(rows);
  rows.InsertRow("ttyUSB0");
  rows.SendRowText(0, ROW_TEXT_DONE, "Task Complete");
  model.Refresh();
  ASSERT_EQ(CellText(model, 0, COLUMN_INFORMATION), "Task Complete");

  rows.SetObserver(nullptr);  // the changing thread has not told the window yet
  rows.SendRowText(0, ROW_TEXT_INFO, "");
  rows.SendRowText(0, ROW_TEXT_INFO, "Caculating Workload");
  model.Refresh();
  EXPECT_EQ(CellText(model, 0, COLUMN_INFORMATION), "Caculating Workload");
  EXPECT_EQ(model.index(0, COLUMN_INFORMATION).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
}

}  // namespace
