#pragma once
// The main window's commands: the four accelerators and the entries of the "Directory",
// "Action" and "Partitions" menus, with their ids and texts, and when each menu entry is
// shown. The window builds every menu once from this table and only shows or hides
// entries afterwards.
#include <array>
#include <cstdint>
#include <span>

enum MainCommandId : int32_t {
  ID_ACCEL_FLASH = 41000,
  ID_ACCEL_FLASH_UNSAFE = 41001,
  ID_ACCEL_READBACK = 41002,
  ID_ACCEL_READBACK_UNSAFE = 41003,
  ID_DIRECTORY_OPEN_TOOL_LOG = 41010,
  ID_DIRECTORY_OPEN_LOGS_DIRECTORY = 41011,
  ID_DIRECTORY_OPEN_READBACK_DIRECTORY = 41012,
  ID_PARTITIONS_FLASH = 41020,
  ID_PARTITIONS_READBACK = 41021,
  ID_PARTITIONS_FLASH_UNSAFE = 41022,
  ID_PARTITIONS_READBACK_UNSAFE = 41023,
  ID_ACTION_FLASH = 41030,
  ID_ACTION_READBACK = 41031,
  ID_ACTION_CHECK_STATUS = 41032,
  ID_ACTION_UPDATE_BATTERY_INFO = 41033,
  ID_ACTION_CHANGE_BOARD = 41034,
};

// An accelerator: a function key without modifiers (5 is F5).
struct AcceleratorKey {
  int32_t id;
  int functionKey;
};
inline constexpr std::array<AcceleratorKey, 4> kMainAccelerators = {{
    {ID_ACCEL_FLASH, 5},
    {ID_ACCEL_READBACK, 6},
    {ID_ACCEL_FLASH_UNSAFE, 11},
    {ID_ACCEL_READBACK_UNSAFE, 12},
}};

struct MenuEntry {
  int32_t id;
  const char* text;
};

struct MenuSpec {
  const char* title;
  std::span<const MenuEntry> entries;
};

inline constexpr MenuEntry kDirectoryEntries[] = {
    {ID_DIRECTORY_OPEN_TOOL_LOG, "Open Tool Log"},
    {ID_DIRECTORY_OPEN_LOGS_DIRECTORY, "Open Logs Directory"},
    {ID_DIRECTORY_OPEN_READBACK_DIRECTORY, "Open Readback Files Directory"},
};
inline constexpr MenuEntry kActionEntries[] = {
    {ID_ACTION_FLASH, "Flash"},
    {ID_ACTION_READBACK, "Readback"},
    {ID_ACTION_CHECK_STATUS, "Check Status"},
    {ID_ACTION_UPDATE_BATTERY_INFO, "Update Battery Information"},
    {ID_ACTION_CHANGE_BOARD, "Change Board"},
};
inline constexpr MenuEntry kPartitionsEntries[] = {
    {ID_PARTITIONS_FLASH, "Choose Parititons to Flash"},
    {ID_PARTITIONS_READBACK, "Choose Parititons to ReadBack"},
    {ID_PARTITIONS_FLASH_UNSAFE, "Choose Parititons to Flash (Unsafe)"},
    {ID_PARTITIONS_READBACK_UNSAFE, "Choose Parititons to ReadBack (Unsafe)"},
};

// The menu bar, left to right.
inline constexpr std::array<MenuSpec, 3> kMainMenus = {{
    {"Directory", kDirectoryEntries},
    {"Action", kActionEntries},
    {"Partitions", kPartitionsEntries},
}};

// What decides which menu entries are shown.
struct MenuOptions {
  int32_t networkState = 2;  // NetworkState: the unsafe entries need the intranet (0)
  bool supportZvReserve = false;
  bool supportBinfo = false;

  bool operator==(const MenuOptions&) const = default;
};

bool MenuEntryShown(int32_t id, const MenuOptions& options);

// The entries that change the mode or open a chooser (Action, Partitions): refused while
// a run goes on.
bool IsModeCommand(int32_t id);

// The function key of the accelerator that does what the entry `id` does; 0 for none.
int EntryFunctionKey(int32_t id);
