#pragma once
// The questions and messages of the main window's own commands. The window shows them as
// message boxes; tests answer them.
#include <string>

class MainPrompts {
 public:
  virtual ~MainPrompts() = default;
  // The Flash Userdata warning (Yes/No); true only for Yes.
  virtual bool ConfirmUserdataWipe() = 0;
  // Tells why Start did nothing.
  virtual void ShowStartRefused(const std::string& text) = 0;
};

inline constexpr const char* kUserdataWarningText =
    "You are going to Flash Partitions relative to Userdata\nUser's data will be wipe out and cannot be "
    "restored\nAre you sure to do that?\n";
inline constexpr const char* kUserdataWarningCaption = "Warning";
