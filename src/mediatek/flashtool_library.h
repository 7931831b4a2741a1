#pragma once
// The vendor download library, loaded when a MediaTek project is opened rather than linked
// into the program: the tool starts and serves Qualcomm phones without it, and only the
// vendor's own library ever drives a MediaTek phone of a station.
#include <string>

#include <flashtool.h>

// The library's ten functions, resolved from the loaded file. MediaTek sessions call the
// library through this table only.
struct FlashToolLibrary {
  decltype(&::flashtool_env_set_log) flashtool_env_set_log = nullptr;
  decltype(&::flashtool_startup) flashtool_startup = nullptr;
  decltype(&::flashtool_create_session) flashtool_create_session = nullptr;
  decltype(&::flashtool_scan_device) flashtool_scan_device = nullptr;
  decltype(&::flashtool_connect_device) flashtool_connect_device = nullptr;
  decltype(&::flashtool_enter_mode) flashtool_enter_mode = nullptr;
  decltype(&::flashtool_execute_command) flashtool_execute_command = nullptr;
  decltype(&::flashtool_get_last_error_msg) flashtool_get_last_error_msg = nullptr;
  decltype(&::flashtool_destroy_session) flashtool_destroy_session = nullptr;
  decltype(&::flashtool_cleanup) flashtool_cleanup = nullptr;
};

// The vendor's file name, and the variable that names another file in its place.
inline constexpr const char* kFlashToolLibraryFile = "libflashtool.so";
inline constexpr const char* kFlashToolLibraryVariable = "ZVFLASHTOOL_VENDOR_LIBRARY";

struct FlashToolLoadResult {
  const FlashToolLibrary* library = nullptr;  // valid for the rest of the process; null on failure
  std::string errorText;                      // why it failed, for the user
};

// Loads the library at `path` and resolves all ten functions. A file already loaded gives the
// same table again; a file that cannot be loaded, or lacks one of the functions, gives none.
FlashToolLoadResult LoadFlashToolLibrary(const std::string& path);

// Where the tool takes the library from: the file that $ZVFLASHTOOL_VENDOR_LIBRARY names,
// else libflashtool.so in the lib folder beside the program's own folder (<prefix>/lib for
// a program installed as <prefix>/bin/zvflashtool).
std::string FlashToolLibraryPath();
