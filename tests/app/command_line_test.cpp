/*
 * Checks ParseCommandLine in two ways: which argument lists end the program at once rather than
 * run it, and which arguments come back as firmware paths.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

// A register or unregister switch ends the program in any letter case, led by / or -, and wherever
// it stands in the list; other switches and a bare word let it run.
TEST(ParseCommandLine, RegisteringAndUnregisteringEndAtOnceAndEverythingElseRuns) {
  const struct {
    std::vector<std::string> arguments;
    CommandLineAction action;
  } cases[] = {
      {{}, COMMAND_LINE_RUN},
      {{"/Regserver"}, COMMAND_LINE_END},
      {{"-REGISTER"}, COMMAND_LINE_END},
      {{"/unregserver"}, COMMAND_LINE_END},
      {{"-Unregister"}, COMMAND_LINE_END},
      {{"/Embedding"}, COMMAND_LINE_RUN},
      {{"-Automation"}, COMMAND_LINE_RUN},
      {{"Regserver"}, COMMAND_LINE_RUN},
      {{"/home/ann/fw", "/Regserver"}, COMMAND_LINE_END},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseCommandLine(c.arguments).action, c.action) << ::testing::PrintToString(c.arguments);
}

// Switches, known or not, are dropped from the paths, while slash-led paths, a lone / and a bare
// word are kept, in their order.
TEST(ParseCommandLine, EveryArgumentThatIsNoSwitchNamesTheFirmware) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> paths;
  } cases[] = {
      {{"/home/ann/47113_fw"}, {"/home/ann/47113_fw"}},
      {{"/Embedding", "fw/47113_V2.zvpi"}, {"fw/47113_V2.zvpi"}},
      {{"-automation", "/media/usb/fw", "-x"}, {"/media/usb/fw"}},
      {{"/register"}, {}},
      {{"Regserver", "/tmp/b"}, {"Regserver", "/tmp/b"}},
      {{"/", "."}, {"/", "."}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseCommandLine(c.arguments).paths, c.paths) << ::testing::PrintToString(c.arguments);
}

}  // namespace
