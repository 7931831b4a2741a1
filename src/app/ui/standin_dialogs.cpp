#include "app/ui/standin_dialogs.h"

#include <QInputDialog>
#include <QStringList>

#include "app/ui/qt_text.h"
#include "core/config/product_table.h"

std::optional<int32_t> StandInProductChooser::ChooseProduct() {
  QStringList names;
  std::vector<int32_t> ids;
  // Names and ids are filled in step, so a name's index gives its project id.
  for (const ProductInfo& product : ProductTable) {
    if (!product.Listed) continue;
    names << ToQString(product.ProductName);
    ids.push_back(product.ProjectId);
  }
  bool ok = false;
  const QString chosen =
      QInputDialog::getItem(nullptr, QStringLiteral("Choose Product"), QStringLiteral("Product"), names, 0, false, &ok);
  if (!ok) return std::nullopt;
  // With duplicate listed names, indexOf maps every one of them to the first's id.
  return ids[names.indexOf(chosen)];
}

bool StandInBatteryDateChooser::ChooseBatteryDate() { return false; }
