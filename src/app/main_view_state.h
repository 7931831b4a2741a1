#pragma once
// What the main window shows of the session, decided without Qt: the buttons, the two
// check boxes and their labels, the mode and stage labels and which menu entries are
// shown. Colours are 0x00BBGGRR values, as in the tool's colour tables.
#include <cstdint>
#include <string>

#include "app/main_commands.h"

inline constexpr uint32_t kCheckLabelEnabledColour = 0xFFFFFF;
// A disabled option's label: as grey as a disabled button's text (about 4.5:1 on the dark
// window), so that it reads as disabled; the lighter 0xC0C0C0 looked enabled next to white.
inline constexpr uint32_t kCheckLabelDisabledColour = 0x808080;
inline constexpr uint32_t kStageLabelColour = 0x6ED728;

struct MainViewState {
  bool startEnabled = true;
  bool readbackLogsEnabled = true;
  bool stopEnabled = true;  // enabled from the start until the first Stop
  bool checkBoxesEnabled = true;
  uint32_t checkLabelColour = kCheckLabelEnabledColour;
  bool flashUserdataShown = false;  // only when a partition has the userdata category
  bool flashUserdataChecked = false;
  bool rebootAfterCompleteChecked = true;
  std::string modeText;
  uint32_t modeColour = 0xFFFFFF;
  bool stageShown = false;
  std::string stageText;
  MenuOptions menus;
  // The Action and Partitions entries, refused while a run goes on, are disabled then.
  bool modeCommandsEnabled = true;

  bool operator==(const MainViewState&) const = default;
};

// The window's side: shows a state as a whole.
class MainView {
 public:
  virtual ~MainView() = default;
  virtual void ShowState(const MainViewState& state) = 0;
};
