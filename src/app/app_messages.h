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
inline constexpr uint32_t WM_RUN_TASK = WM_USER + 11;        // -> a worker's thread: run the current task
// A worker's thread, for an engine that holds a session with its phone between runs:
inline constexpr uint32_t WM_ATTACH_ENGINE = WM_USER + 12;   // a phone arrived: open the session
inline constexpr uint32_t WM_DETACH_ENGINE = WM_USER + 13;   // the phone left: close the session
inline constexpr uint32_t WM_RELEASE_ENGINE = WM_USER + 14;  // the row ends: let the phone go, close
