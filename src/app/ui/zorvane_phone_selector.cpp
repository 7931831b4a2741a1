/*
 * Builds the product dialog from a table. FillProductList keeps only the listed rows, in order, in
 * products_ and puts their names into a non-editable combo box, so a combo index is also an index
 * into products_. OK is enabled only while an item is selected. On OK, the selected product's
 * project id becomes the chosen product. PhoneSelectorProductChooser runs the dialog on the
 * default table and returns what was chosen.
 */
#include "app/ui/zorvane_phone_selector.h"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/ok_cancel_buttons.h"
#include "app/ui/qt_text.h"
#include "core/base/logger.h"

ZorvanePhoneSelector::ZorvanePhoneSelector(std::vector<ProductInfo> table, QWidget* parent)
    : QDialog(parent), combo_(new QComboBox(this)) {
  setWindowTitle("Choose Product");
  QPalette dark = palette();
  // Only the window role is darkened, and auto-fill makes the dialog paint that background itself.
  dark.setColor(QPalette::Window, QColor(25, 25, 25));
  setPalette(dark);
  setAutoFillBackground(true);

  // Not editable: typed text would select no product.
  combo_->setEditable(false);
  combo_->setObjectName("products");
  const OkCancelButtons buttons = MakeOkCancelButtons(*this);
  ok_ = buttons.ok;
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(combo_);
  layout->addStretch();
  layout->addLayout(buttons.row);
  resize(450, 240);

  connect(ok_, &QPushButton::clicked, this, &ZorvanePhoneSelector::OnBnClickedOk);
  // OK is only possible while a product is selected.
  connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { ok_->setEnabled(index >= 0); });
  FillProductList(table);
  // Set again after filling, because an empty list emits no index change and OK would otherwise
  // keep its default enabled state.
  ok_->setEnabled(combo_->currentIndex() >= 0);
}

void ZorvanePhoneSelector::FillProductList(const std::vector<ProductInfo>& table) {
  combo_->clear();
  products_.clear();
  for (const ProductInfo& product : table) {
    if (product.Listed) products_.push_back(product);
  }
  // With no listed product the combo stays empty and OK stays disabled, so only Cancel or closing
  // ends the dialog.
  if (products_.empty()) {
    LogError("ZorvanePhoneSelector failed to get ProjectNameMap\n");
    return;
  }
  for (size_t i = 0; i < products_.size(); ++i) {
    combo_->insertItem(static_cast<int>(i), ToQString(products_[i].ProductName));
  }
  combo_->setCurrentIndex(0);
}

void ZorvanePhoneSelector::OnBnClickedOk() {
  const int index = combo_->currentIndex();
  // Rejects index -1 from an empty combo, and any index past the kept products.
  if (index < 0 || static_cast<size_t>(index) >= products_.size()) return;
  const ProductInfo& product = products_[static_cast<size_t>(index)];
  chosen_ = product.ProjectId;
  GlobalLogger.Log(LOG_LEVEL_DETECT, "User Choose %s\n", product.ProductName);
  accept();
}

std::optional<int32_t> PhoneSelectorProductChooser::ChooseProduct() {
  ZorvanePhoneSelector selector;
  selector.exec();
  return selector.ChosenProduct();
}
