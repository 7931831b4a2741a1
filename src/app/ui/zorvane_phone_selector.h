#pragma once
// "Choose Product": the last resort of project detection. The listed products of the
// product table in table order, the first one selected; OK chooses the selected one.
#include <QDialog>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/dialog_services.h"
#include "config/product_table.h"

class QComboBox;
class QPushButton;

class ZorvanePhoneSelector : public QDialog {
  Q_OBJECT

 public:
  // `table`: the rows to offer those of that are listed (the product table by default).
  explicit ZorvanePhoneSelector(std::vector<ProductInfo> table = {ProductTable.begin(), ProductTable.end()},
                                QWidget* parent = nullptr);
  // The product OK chose; nullopt after Cancel, Esc or closing the window.
  std::optional<int32_t> ChosenProduct() const { return chosen_; }

 private:
  void FillProductList(const std::vector<ProductInfo>& table);
  void OnBnClickedOk();

  QComboBox* combo_;
  QPushButton* ok_;
  std::vector<ProductInfo> products_;  // index i is combo item i
  std::optional<int32_t> chosen_;
};

// The window's product chooser: runs the dialog modally.
class PhoneSelectorProductChooser : public ProductChooser {
 public:
  std::optional<int32_t> ChooseProduct() override;
};
