// "Choose Product" through a person's clicks and keys: the listed products in table order
// with the first selected, a choice returned and logged, every way out choosing nothing.
#include <QComboBox>
#include <QPushButton>

#include "app/ui/zorvane_phone_selector.h"
#include "support/global_log_capture.h"
#include "ui/dialog_test_support.h"

namespace {

// The products whose Listed flag is set, in ProductTable order, which is the order the combo must
// show.
std::vector<ProductInfo> ListedRows() {
  std::vector<ProductInfo> listed;
  for (const ProductInfo& product : ProductTable) {
    if (product.Listed) listed.push_back(product);
  }
  return listed;
}

TEST(ZorvanePhoneSelector, ShowsTheListedProductsAndReturnsTheThirdOneChosen) {
  const std::vector<ProductInfo> listed = ListedRows();
  // At least three rows are needed so that two Down presses from the first row land on index 2.
  ASSERT_GE(listed.size(), 3u);
  GlobalLogCapture capture;
  PhoneSelectorProductChooser chooser;
  // The lambda runs once the dialog that ChooseProduct opens is modal. Its OK click lets the call
  // at the end of the test return.
  WhenModal<ZorvanePhoneSelector>([&](ZorvanePhoneSelector* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Choose Product");
    QComboBox* combo = Child<QComboBox>(*dialog, "products");
    EXPECT_FALSE(combo->isEditable());
    ASSERT_EQ(combo->count(), static_cast<int>(listed.size()));
    for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(ToUtf8(combo->itemText(static_cast<int>(i))), listed[i].ProductName);
    EXPECT_EQ(combo->currentIndex(), 0);
    combo->setFocus();
    // The combo starts at index 0, so two Down presses move it to 0 → 1 → 2, which is listed[2].
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::mouseClick(Child<QPushButton>(*dialog, "ok"), Qt::LeftButton);
  });
  EXPECT_EQ(chooser.ChooseProduct(), std::optional<int32_t>(listed[2].ProjectId));
  // The choice is logged at level 4 with the product's name.
  ExpectLinesInOrder(capture.StopAndRead(), {std::string("<4> User Choose ") + listed[2].ProductName + "\n"});
}

TEST(ZorvanePhoneSelector, CancelEscapeAndClosingChooseNothing) {
  const std::vector<std::function<void(ZorvanePhoneSelector*)>> waysOut = {
      [](ZorvanePhoneSelector* d) { QTest::mouseClick(Child<QPushButton>(*d, "cancel"), Qt::LeftButton); },
      [](ZorvanePhoneSelector* d) { QTest::keyClick(d, Qt::Key_Escape); },
      [](ZorvanePhoneSelector* d) { d->close(); },
  };
  for (size_t i = 0; i < waysOut.size(); ++i) {
    // A fresh chooser for each way out, so no choice made earlier can leak into this one.
    PhoneSelectorProductChooser chooser;
    WhenModal<ZorvanePhoneSelector>(waysOut[i]);
    EXPECT_EQ(chooser.ChooseProduct(), std::nullopt) << "way out " << i;
  }
}

TEST(ZorvanePhoneSelector, AnEmptyListCannotBeConfirmed) {
  // A copy of the table with every product unlisted, handed straight to the dialog and not through
  // a chooser.
  std::vector<ProductInfo> unlisted = {ProductTable.begin(), ProductTable.end()};
  for (ProductInfo& product : unlisted) product.Listed = false;
  GlobalLogCapture capture;
  ZorvanePhoneSelector dialog(unlisted);
  ShowAndWait(dialog);
  QPushButton* ok = Child<QPushButton>(dialog, "ok");
  // With nothing listed, OK is disabled. The click and Return that follow must leave the dialog
  // open with no choice.
  EXPECT_FALSE(ok->isEnabled());
  QTest::mouseClick(ok, Qt::LeftButton);
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.ChosenProduct(), std::nullopt);
  // The empty list is logged at level 0.
  ExpectLinesInOrder(capture.StopAndRead(), {"<0> ZorvanePhoneSelector failed to get ProjectNameMap\n"});
}

}  // namespace
