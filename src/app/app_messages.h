#pragma once
// The tool's thread messages, each to a thread's own MessageQueue. What the window and its
// device list are told goes through MainWindowNotifier and RowStatusSink instead.
#include <cstdint>

inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_USER = 0x0400;

inline constexpr uint32_t WM_DEVICE_CHANGED = WM_USER + 1;   // event source -> device-change thread
inline constexpr uint32_t WM_CHECK_NETWORK = WM_USER + 2;    // -> network-check thread, once
inline constexpr uint32_t WM_START_ALL = WM_USER + 8;        // Start -> device manager thread
inline constexpr uint32_t WM_STOP_ALL = WM_USER + 9;         // Stop -> device manager thread
inline constexpr uint32_t WM_RUN_TASK = WM_USER + 11;        // -> a worker's thread
