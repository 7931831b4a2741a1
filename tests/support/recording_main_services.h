#pragma once
// Test doubles of what the main window's controller calls: the run state, the choosers,
// its prompts, the folder opener and the view. Each records what it was asked.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/device_manager.h"
#include "app/dialog_services.h"
#include "app/folder_opener.h"
#include "app/main_prompts.h"
#include "app/main_view_state.h"

class FakeRunControl : public RunControl {
 public:
  int32_t State() const override { return state; }
  bool Start() override {
    if (state != RUN_STATE_IDLE) return false;
    state = RUN_STATE_RUNNING;
    ++starts;
    return true;
  }
  bool Stop() override {
    if (state != RUN_STATE_RUNNING) return false;
    state = RUN_STATE_STOPPING;
    return true;
  }
  int32_t state = RUN_STATE_IDLE;
  int starts = 0;
};

// Answers every chooser with `answer`; `onOk` may change the selections as a dialog would.
class FakePartitionChooser : public PartitionChooser {
 public:
  bool ChoosePartitions(int32_t mode) override {
    modes.push_back(mode);
    if (answer && onOk) onOk(mode);
    return answer;
  }
  bool answer = true;
  std::function<void(int32_t)> onOk;
  std::vector<int32_t> modes;
};

class FakeBatteryDateChooser : public BatteryDateChooser {
 public:
  bool ChooseBatteryDate() override {
    ++asked;
    return answer;
  }
  bool answer = true;
  int asked = 0;
};

class FakeMainPrompts : public MainPrompts {
 public:
  bool ConfirmUserdataWipe() override {
    ++warnings;
    bool yes = answers.empty() ? false : answers.front();
    if (!answers.empty()) answers.pop_front();
    return yes;
  }
  void ShowStartRefused(const std::string& text) override { refusals.push_back(text); }
  std::deque<bool> answers;  // one per warning; No when empty
  int warnings = 0;
  std::vector<std::string> refusals;
};

class RecordingFolderOpener : public FolderOpener {
 public:
  bool Open(const std::string& path, bool select) override {
    opened.emplace_back(path, select);
    return true;
  }
  std::vector<std::pair<std::string, bool>> opened;
};

class RecordingMainView : public MainView {
 public:
  void ShowState(const MainViewState& state) override {
    last = state;
    ++shown;
  }
  MainViewState last;
  int shown = 0;
};
