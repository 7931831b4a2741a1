#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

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
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.arguments), c.action) << ::testing::PrintToString(c.arguments);
}

}  // namespace
