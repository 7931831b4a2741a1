/*
 * Shows one mode's partitions, taken from the configuration's current records, in a checkable list
 * view backed by PartitionRowsModel. The model reads names and checks from PartitionSelection and
 * forwards each user check to it. The selection reports changed rows back through a handler, so
 * the link buttons repaint only the rows they touch. The force links stay hidden until the
 * selection says to show them after F11. OK writes the selections with the task type and marks the
 * dialog written. PartitionListChooser rejects out-of-range modes before building the dialog.
 */
#include "app/ui/zorvane_partition_list_dlg.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/ui/label_fonts.h"
#include "app/ui/ok_cancel_buttons.h"
#include "app/ui/qt_text.h"
#include "config/config_provider.h"

// The rows of a PartitionSelection as a checkable list; every check the user makes goes to
// the selection, and every row the selection changes is repainted alone.
class PartitionRowsModel : public QAbstractListModel {
 public:
  PartitionRowsModel(PartitionSelection& selection, QObject* parent) : QAbstractListModel(parent), selection_(selection) {
    // The handler captures this, so it has to be cleared before the model goes; the destructor
    // does that.
    selection_.SetRowChangedHandler([this](int32_t row) {
      const QModelIndex changed = index(row);
      emit dataChanged(changed, changed, {Qt::CheckStateRole});
    });
  }
  ~PartitionRowsModel() override { selection_.SetRowChangedHandler({}); }

  // A list model has rows only at the root; any valid parent has none.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : selection_.RowCount(); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return ToQString(selection_.RowName(index.row()));
    // Returned as a Qt::CheckState in the QVariant, which the view draws as the check box.
    if (role == Qt::CheckStateRole) return selection_.IsChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Adding the user-checkable flag to the defaults lets the view toggle the check itself and
    // send it to setData.
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::CheckStateRole) return false;
    // Any value other than Qt::Checked counts as unchecked. This method emits no dataChanged
    // itself; repaints come only through the row handler set in the constructor.
    selection_.SetCheck(index.row(), value.toInt() == Qt::Checked);
    return true;
  }

 private:
  PartitionSelection& selection_;
};

// Members are built in declaration order, so selection_ exists, made from the configuration's
// current records, before the model that holds a reference to it.
ZorvanePartitionListDlg::ZorvanePartitionListDlg(int32_t mode, ConfigProvider& config, WarningBox& box,
                                                 QWidget* parent)
    : QDialog(parent),
      config_(config),
      selection_(mode, CurrentPartitionRecords(config), box),
      rows_(new PartitionRowsModel(selection_, this)),
      list_(new QListView(this)),
      disableWarning_(new QCheckBox("Disable warning", this)) {
  setWindowTitle(selection_.Title());
  list_->setObjectName("partitions");
  list_->setFont(ListFont());
  list_->setModel(rows_);
  list_->setUniformItemSizes(true);  // thousands of rows lay out at once
  disableWarning_->setObjectName("disableWarning");
  // The box mirrors the selection's state and is shown only when the selection says so; each click
  // goes back to the selection.
  disableWarning_->setChecked(selection_.DisableWarningChecked());
  disableWarning_->setVisible(selection_.DisableWarningShown());
  connect(disableWarning_, &QCheckBox::clicked, this, [this](bool checked) { selection_.OnDisableWarning(checked); });

  auto* links = new QGridLayout;
  links->addWidget(AddLink("selectAll", "Select All", &PartitionSelection::OnSelectAll), 0, 0);
  links->addWidget(AddLink("unselectAll", "UnSelect All", &PartitionSelection::OnUnselectAll), 0, 1);
  links->addWidget(AddLink("slotA", "Slot A", &PartitionSelection::OnSlotA), 1, 0);
  links->addWidget(AddLink("slotB", "Slot B", &PartitionSelection::OnSlotB), 1, 1);
  forceSelectAll_ = AddLink("forceSelectAll", "Force Select All", &PartitionSelection::OnForceSelectAll);
  forceUnselectAll_ = AddLink("forceUnselectAll", "Force UnSelect All ", &PartitionSelection::OnForceUnselectAll);
  links->addWidget(forceSelectAll_, 2, 0);
  links->addWidget(forceUnselectAll_, 2, 1);
  // Hidden from the start; only OnAccelShowForce shows them, once the selection reports them
  // shown.
  forceSelectAll_->hide();
  forceUnselectAll_->hide();

  const OkCancelButtons buttons = MakeOkCancelButtons(*this);
  connect(buttons.ok, &QPushButton::clicked, this, &ZorvanePartitionListDlg::OnBnClickedOk);

  auto* side = new QVBoxLayout;
  side->addLayout(links);
  side->addWidget(disableWarning_);
  side->addStretch();
  side->addLayout(buttons.row);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(side);
  resize(600, 420);

  // With the default window context, F11 acts while this dialog's window is active.
  auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
  connect(f11, &QShortcut::activated, this, &ZorvanePartitionListDlg::OnAccelShowForce);
}

ZorvanePartitionListDlg::~ZorvanePartitionListDlg() = default;

QPushButton* ZorvanePartitionListDlg::AddLink(const char* name, const char* text,
                                              void (PartitionSelection::*link)()) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(name);
  button->setFlat(true);
  // Not auto-default, so a focused link does not take Enter away from the dialog's default button.
  button->setAutoDefault(false);
  // The member pointer is invoked on this dialog's selection, so every link acts on the same rows
  // the list shows.
  connect(button, &QPushButton::clicked, this, [this, link] { (selection_.*link)(); });
  return button;
}

void ZorvanePartitionListDlg::OnAccelShowForce() {
  selection_.OnAccelShowForce();
  // Both force links follow the same flag from the selection.
  forceSelectAll_->setVisible(selection_.ForceLinksShown());
  forceUnselectAll_->setVisible(selection_.ForceLinksShown());
}

void ZorvanePartitionListDlg::OnBnClickedOk() {
  // Written with the configuration's current task type; Written() turns true only here.
  selection_.WriteSelections(config_.mTaskType);
  written_ = true;
  accept();
}

bool PartitionListChooser::ChoosePartitions(int32_t mode) {
  // An out-of-range mode opens no dialog and reports nothing written.
  if (mode < 0 || mode >= kPartitionListModeCount) return false;
  ZorvanePartitionListDlg dialog(mode, config_, box_);
  dialog.exec();
  return dialog.Written();
}
