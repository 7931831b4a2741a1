/*
 * Owns the window's choosers and hands them out as its services. The battery chooser asks the
 * served window's manager whether it is idle.
 */
#include "app/ui/window_dialogs.h"

WindowDialogs::WindowDialogs(ConfigProvider& config)
    : config_(config),
      partitions_(config, warnings_),
      batteryDate_(config, warnings_, [this] {
        // Before a window or manager exists, the date may be chosen.
        return window_ == nullptr || window_->Manager() == nullptr || window_->Manager()->State() == RUN_STATE_IDLE;
      }) {}

MainWindowServices WindowDialogs::Services() {
  return MainWindowServices{
      .config = config_, .productChooser = products_, .batteryDateChooser = batteryDate_, .partitionChooser = &partitions_};
}
