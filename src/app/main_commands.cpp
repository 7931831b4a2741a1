/*
 * Answers three questions about a command id: whether a run refuses it, which function key shares
 * its action, and whether its menu entry shows.
 */
#include "app/main_commands.h"

#include "config/task_types.h"

// Relies on the Partitions ids 41020-41023 and the Action ids 41030-41034 forming one range with
// no other ids between them.
bool IsModeCommand(int32_t id) { return id >= ID_PARTITIONS_FLASH && id <= ID_ACTION_CHANGE_BOARD; }

int EntryFunctionKey(int32_t id) {
  switch (id) {
    case ID_PARTITIONS_FLASH:
      return 5;
    case ID_PARTITIONS_READBACK:
      return 6;
    case ID_PARTITIONS_FLASH_UNSAFE:
      return 11;
    case ID_PARTITIONS_READBACK_UNSAFE:
      return 12;
    default:
      return 0;
  }
}

bool MenuEntryShown(int32_t id, const MenuOptions& options) {
  switch (id) {
    case ID_PARTITIONS_FLASH_UNSAFE:
    case ID_PARTITIONS_READBACK_UNSAFE:
      return options.networkState == NETWORK_STATE_INTRANET;
    case ID_ACTION_CHECK_STATUS:
      return options.supportZvReserve;
    case ID_ACTION_UPDATE_BATTERY_INFO:
    case ID_ACTION_CHANGE_BOARD:
      return options.supportBinfo;
    default:
      return true;
  }
}
