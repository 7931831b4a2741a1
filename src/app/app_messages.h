#pragma once
// The tool's thread and window messages. Thread messages go to a thread's own MessageQueue;
// the window messages name what the main window and the device list receive (through
// MainWindowNotifier and RowStatusSink on this side of the user interface).
#include <cstdint>

inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_USER = 0x0400;

inline constexpr uint32_t WM_DEVICE_CHANGED = WM_USER + 1;   // main window -> device-change thread
inline constexpr uint32_t WM_CHECK_NETWORK = WM_USER + 2;    // -> network-check thread, once
inline constexpr uint32_t WM_NETWORK_CHECKED = WM_USER + 3;  // network-check thread -> main window
inline constexpr uint32_t WM_TASK_STARTED = WM_USER + 4;     // worker -> main window, wParam row
inline constexpr uint32_t WM_TASK_ENDED = WM_USER + 5;       // worker -> main window, wParam row
inline constexpr uint32_t WM_STOP_FINISHED = WM_USER + 6;    // device manager -> main window
// WM_USER + 7 is not used.
inline constexpr uint32_t WM_START_ALL = WM_USER + 8;        // Start -> device manager thread
inline constexpr uint32_t WM_STOP_ALL = WM_USER + 9;         // Stop -> device manager thread
inline constexpr uint32_t WM_ROW_STATUS = WM_USER + 10;      // anyone -> device list
inline constexpr uint32_t WM_RUN_TASK = WM_USER + 11;        // -> a worker's thread
