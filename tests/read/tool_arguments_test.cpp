// Bad arguments to every command of the tool, as a user types them: each is
// refused with status 2 before anything starts (no simulator, no port, no
// transaction), with a message that names the option and what it takes,
// and every line of it starts with "kestrovalde <command>:".
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "read/tool_run.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;

// Must stay above kBadArguments, which builds messages from it: within one source file these
// strings are initialized in order of definition. The wording and the order of the rates have to
// match the tool's output exactly.
const std::string kRates =
    "is not a rate of the host's table: 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, "
    "38400, 56000, "
    "57600, 115200, 128000, 256000";

// A row gives its status only where it differs from 2, so the member order matters: arguments,
// message, then the optional status.
struct BadArguments {
  std::vector<std::string> arguments;
  std::string message;  // the first line of standard error, or its start
  int status = 2;
};

// Takes the arguments by value because the tool's path is put in front of them as argv[0]; the
// table's row stays unchanged.
ToolRun RunTool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), kTool);
  return RunProgram(arguments);
}

// Brackets keep an empty argument visible in a failure message: read, --port and an empty name
// become "[read] [--port] []".
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + ("[" + word + "]");
  return text;
}

// Range rows mostly sit one step outside a limit, such as 60001 for a maximum of 60000 or 251 for
// 250, so moving a limit means changing its row and message here. 4294967296 is 2 to the power of
// 32: cut to 32 bits it would become 0, a valid timeout, so the range has to be checked before any
// narrowing. Text that is no number, such as "1e3" for a count, gets a different message from a
// number out of range. Messages ending in a space or a comma are deliberate beginnings, compared
// as prefixes.
const BadArguments kBadArguments[] = {
    // read
    {{"read", "--port", ""},
     "kestrovalde read: --port: an empty name is no port: give COMn or a device path (without "
     "--port the built-in "
     "simulated meters are read)"},
    {{"read", "--port", "ttyS0"},
     "kestrovalde read: --port takes COMn, a device path or tcp://HOST:PORT, not \"ttyS0\""},
    {{"read", "--port", "COM0"},
     "kestrovalde read: --port takes COMn, a device path or tcp://HOST:PORT, not \"COM0\""},
    {{"read", "--baud", "12345"}, "kestrovalde read: --baud: 12345 " + kRates},
    {{"read", "--baud", "-2400"}, "kestrovalde read: --baud: -2400 " + kRates},
    {{"read", "--baud", "fast"}, "kestrovalde read: Could not convert: --baud = fast"},
    {{"read", "--parity", "e"},
     "kestrovalde read: --parity: \"e\" is none of odd, even, none, mark or space"},
    {{"read", "--timeout", "-1"}, "kestrovalde read: --timeout: -1 is out of range: 0 to 60000 ms"},
    {{"read", "--timeout", "60001"},
     "kestrovalde read: --timeout: 60001 is out of range: 0 to 60000 ms"},
    {{"read", "--timeout", "4294967296"},
     "kestrovalde read: --timeout: 4294967296 is out of range: 0 to 60000 ms"},
    {{"read", "--cycles", "0"}, "kestrovalde read: --cycles: 0 is out of range: 1 to 1000000"},
    {{"read", "--cycles", "-3"}, "kestrovalde read: --cycles: -3 is out of range: 1 to 1000000"},
    {{"read", "--cycles", "1e3"},
     "kestrovalde read: --cycles: \"1e3\" is not a whole number (1 to 1000000)"},
    {{"read", "--interval", "inf"},
     "kestrovalde read: --interval: \"inf\" is not a finite number (0 to 3600 s)"},
    {{"read", "--interval", "nan"},
     "kestrovalde read: --interval: \"nan\" is not a finite number (0 to 3600 s)"},
    {{"read", "--interval", "-0.5"},
     "kestrovalde read: --interval: -0.5 is out of range: 0 to 3600 s"},
    {{"read", "--interval", "86400"},
     "kestrovalde read: --interval: 86400 is out of range: 0 to 3600 s"},
    {{"read", "--address", "123456789"},
     "kestrovalde read: --address 123456789: identification numbers go up to 99999999"},
    {{"read", "--frobnicate"},
     "kestrovalde read: The following argument was not expected: --frobnicate"},
    // simulate
    {{"simulate", "--delay", "-1"},
     "kestrovalde simulate: --delay: -1 is out of range: 0 to 60000 ms"},
    {{"simulate", "--late-delay", "600001"},
     "kestrovalde simulate: --late-delay: 600001 is out of range: 0 to 600000 ms"},
    {{"simulate", "--primary", "251"},
     "kestrovalde simulate: --primary: 251 is out of range: 0 to 250"},
    {{"simulate", "--address", "100000000"},
     "kestrovalde simulate: --address: 100000000 is out of range: 0 to 99999999"},
    {{"simulate", "--baud", "100"},
     "kestrovalde simulate: --baud: 100 is out of range: 110 to 4000000"},
    {{"simulate", "--fault-every", "0"},
     "kestrovalde simulate: --fault-every: 0 is out of range: 1 to 1000000"},
    {{"simulate", "--fault-every", "-1"},
     "kestrovalde simulate: --fault-every: -1 is out of range: 1 to 1000000"},
    // soak: -1 transactions once ended in std::bad_alloc.
    {{"soak", "--transactions", "-1"},
     "kestrovalde soak: --transactions: -1 is out of range: 1 to 10000000"},
    {{"soak", "--transactions", "0"},
     "kestrovalde soak: --transactions: 0 is out of range: 1 to 10000000"},
    {{"soak", "--fault-every", "-1"},
     "kestrovalde soak: --fault-every: -1 is out of range: 0 to 1000000"},
    {{"soak", "--timeout", "-1"}, "kestrovalde soak: --timeout: -1 is out of range: 0 to 60000 ms"},
    {{"soak", "--delay", "60001"},
     "kestrovalde soak: --delay: 60001 is out of range: 0 to 60000 ms"},
    {{"soak", "--address", "-1"}, "kestrovalde soak: --address: -1 is out of range: 0 to 99999999"},
    {{"soak", "--time-limit", "inf"},
     "kestrovalde soak: --time-limit: \"inf\" is not a finite number (0 to 604800 s)"},
    {{"soak", "--baud", "12345"}, "kestrovalde soak: --baud: 12345 " + kRates},
    {{"soak", "--faults", "loud"},
     "kestrovalde soak: --faults takes all, none, or fault kinds separated by commas"},
    // decode
    {{"decode"}, "kestrovalde decode: hex is required"},
    {{"decode", "--address", "12x4", "68"},
     "kestrovalde decode: --address takes the meter's secondary address"},
    // no command, or none the tool has
    {{}, "kestrovalde: a command is required: decode, info, read, register, "},
    {{"rea"},
     "kestrovalde: no command \"rea\" (did you mean read?); the commands are decode, info, read, "
     "register, "},
    {{"Read", "--port", "COM1"},
     "kestrovalde: no command \"Read\" (did you mean read?); the commands are "},
    {{"--port", "COM1"},
     "kestrovalde: --port is no option of kestrovalde itself (--help and --version are)"},
    // info and register: a library that is not there, status 1.
    {{"info", "--library", "/nonexistent/libkestrovalde.so"}, "kestrovalde info: ", 1},
    {{"register", "--library", "/nonexistent/libkestrovalde.so"}, "kestrovalde register: ", 1},
};

TEST(ToolArguments, EachBadValueIsRefusedWithItsMessageAndStatus) {
  for (const BadArguments& c : kBadArguments) {
    // Names the row in each failure below; the checks are EXPECT, so one bad row does not stop the
    // later ones.
    SCOPED_TRACE(Joined(c.arguments));
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "") << "nothing on standard output";
    // rfind with position 0 can match only at the start, so this is a prefix test. It lets the
    // library rows leave open what follows "kestrovalde info: ".
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    // Every line names the command (or the tool, without one); nothing was started.
    const std::string prefix = c.arguments.empty() || c.message.rfind("kestrovalde: ", 0) == 0
                                   ? "kestrovalde: "
                                   : "kestrovalde " + c.arguments.front() + ": ";
    // The prefix comes from the row itself: "soak" rows need "kestrovalde soak: ", while "rea" is
    // no command and its message starts with "kestrovalde: ". Empty arguments are tested first,
    // since front() must not be called on an empty vector.
    std::istringstream lines(run.err);
    // A blank line fails here too, as it lacks the prefix. Empty output would pass this loop, but
    // the message check above has already failed it.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    // A read row without --port would go on to the built-in simulated meters if its bad value were
    // let through; this notice would then show up.
    EXPECT_EQ(run.err.find("Reading the built-in"), std::string::npos) << run.err;
  }
}

// Values that are fine in another form: the line is opened (and, being no
// port, refused with status 1, not 2).
TEST(ToolArguments, ParityInAnyCaseAndTheLimitsOfEachRangeAreTaken) {
  // The first list spells out its type because bare braces give the loop nothing to deduce an
  // element type from. 0 and 60000 are the accepted neighbours of the refused -1 and 60001.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--parity", "EVEN"},
        {"--parity", "Odd"},
        {"--timeout", "0"},
        {"--timeout", "60000"},
        {"--cycles", "1000000", "--interval", "3600"}}) {
    // No device exists at this path, so a run whose arguments are accepted ends at the failed
    // open. Without that, the last case would ask for 1000000 cycles an hour apart.
    std::vector<std::string> argv = {"read", "--port", "/nonexistent/ttyUSB0"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SCOPED_TRACE(Joined(argv));
    const ToolRun run = RunTool(argv);
    EXPECT_EQ(run.status, 1);
    // Stops after the colon: the reason for the failed open follows and is left unchecked.
    EXPECT_EQ(run.err.rfind("kestrovalde read: cannot open /nonexistent/ttyUSB0: ", 0), 0u)
        << run.err;
  }
}

}  // namespace
}  // namespace kv::test
