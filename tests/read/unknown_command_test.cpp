// The refusal of a command line without a command the tool has.
#include "tools/cli/unknown_command.h"

#include <gtest/gtest.h>

namespace kv::cli {
namespace {

// Compares the whole refusal text for command lines that are empty, misspelled or begin with an
// option. The commands are passed in unsorted on purpose of the check: the text must list them in
// alphabetical order.
const std::vector<std::string> kCommands = {"read", "decode", "simulate",
                                            "soak", "info",   "register"};
// Kept by hand in sorted order, so a command added above must be put in its place here too.
const std::string kList = "decode, info, read, register, simulate, soak";

TEST(UnknownCommand, NamesTheCommandsAndTheLikelyOne) {
  // A lone "s" fits both simulate and soak, and simulate is expected. "calibrate" resembles none
  // closely enough, so its text carries no suggestion.
  const struct {
    std::vector<std::string> given;
    std::string text;
  } cases[] = {
      {{}, "a command is required: " + kList},
      {{"rea"}, "no command \"rea\" (did you mean read?); the commands are " + kList},
      {{"READ", "--port", "COM1"},
       "no command \"READ\" (did you mean read?); the commands are " + kList},
      {{"raed"}, "no command \"raed\" (did you mean read?); the commands are " + kList},
      {{"simualte"}, "no command \"simualte\" (did you mean simulate?); the commands are " + kList},
      {{"s"}, "no command \"s\" (did you mean simulate?); the commands are " + kList},
      {{"sock"}, "no command \"sock\" (did you mean soak?); the commands are " + kList},
      {{"calibrate"}, "no command \"calibrate\"; the commands are " + kList},
      {{"--port", "COM1"},
       "--port is no option of kestrovalde itself (--help and --version are); a command is "
       "required: " +
           kList},
  };
  for (const auto& c : cases) {
    // front() needs an element, and the first case has none.
    EXPECT_EQ(UnknownCommandText(c.given, kCommands), c.text)
        << (c.given.empty() ? "" : c.given.front());
  }
}

}  // namespace
}  // namespace kv::cli
