#pragma once
// The partition selection dialog: a checkable list of the partitions of one mode, the links
// as buttons, "Disable warning" in the unsafe flash mode and the force links after the
// fifth F11. Its decisions live in PartitionSelection; this is the view.
#include <QDialog>

#include <cstdint>

#include "app/dialog_services.h"
#include "app/partition_selection.h"

class ConfigProvider;
class QCheckBox;
class QListView;
class QPushButton;
class PartitionRowsModel;

class ZorvanePartitionListDlg : public QDialog {
  Q_OBJECT

 public:
  ZorvanePartitionListDlg(int32_t mode, ConfigProvider& config, WarningBox& box, QWidget* parent = nullptr);
  ~ZorvanePartitionListDlg() override;
  // True once OK wrote the checks and the task type; Cancel, Esc and closing write nothing.
  bool Written() const { return written_; }

 private:
  QPushButton* AddLink(const char* name, const char* text, void (PartitionSelection::*link)());
  void OnAccelShowForce();
  void OnBnClickedOk();

  ConfigProvider& config_;
  PartitionSelection selection_;
  PartitionRowsModel* rows_;
  QListView* list_;
  QCheckBox* disableWarning_;
  QPushButton* forceSelectAll_ = nullptr;
  QPushButton* forceUnselectAll_ = nullptr;
  bool written_ = false;
};

// The window's partition chooser: runs the dialog of a mode modally on the configuration.
class PartitionListChooser : public PartitionChooser {
 public:
  PartitionListChooser(ConfigProvider& config, WarningBox& box) : config_(config), box_(box) {}
  bool ChoosePartitions(int32_t mode) override;

 private:
  ConfigProvider& config_;
  WarningBox& box_;
};
