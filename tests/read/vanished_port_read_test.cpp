// `kestrovalde read --cycles` on a port whose device vanishes and comes back,
// as a USB adapter that is unplugged and plugged in again: two meters, one
// driver object each sharing the port by its token, are served by
// `kestrovalde simulate` on a pseudo-terminal reached through a symbolic
// link. The simulator stops (the master closes: the tool's side
// hangs up) and the link goes; the polls then say that the port is gone.
// A new simulator comes up, the link points at its terminal, and the next
// polls read every register again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;

std::unique_ptr<ChildProcess> Simulator(std::string* path) {
  auto simulator = std::make_unique<ChildProcess>(std::vector<std::string>{
      kTool, "simulate", "--pty", "--baud", "38400", "--delay", "2", "--meter", "11111111",
      "--meter", "22222222"});
  *path = simulator->started() ? simulator->ReadLine() : "";
  return simulator;
}

// Points `link` at `target` in one step, as a device node reappears.
bool PointLink(const std::string& link, const std::string& target) {
  const std::string fresh = link + ".new";
  unlink(fresh.c_str());
  return symlink(target.c_str(), fresh.c_str()) == 0 && rename(fresh.c_str(), link.c_str()) == 0;
}

// The lines of a poll, as `read --json` with standard error merged prints
// them: one JSON object per meter, then "poll N/M: D of R registers delivered".
struct Poll {
  std::vector<nlohmann::json> meters;
  std::string summary;
  std::vector<std::string> notices;
  bool all() const {
    const auto of = summary.find(" of ");
    const auto colon = summary.find(": ");
    if (of == std::string::npos || colon == std::string::npos) return false;
    const std::string delivered = summary.substr(colon + 2, of - colon - 2);
    const std::string reads = summary.substr(of + 4, summary.find(' ', of + 4) - of - 4);
    return delivered == reads && delivered != "0";
  }
  std::vector<std::string> causes() const {
    std::vector<std::string> found;
    for (const nlohmann::json& meter : meters) {
      // A meter not read at all carries the cause once, its registers none.
      if (meter.contains("cause")) found.push_back(meter["cause"].get<std::string>());
      for (const char* list : {"registers", "dates"}) {
        if (!meter.contains(list)) continue;
        for (const auto& entry : meter[list]) {
          if (entry.contains("cause")) found.push_back(entry["cause"].get<std::string>());
        }
      }
    }
    return found;
  }
};

Poll NextPoll(ChildProcess& read) {
  Poll poll;
  for (int lines = 0; lines < 1000; ++lines) {
    const std::string line = read.ReadLine();
    if (line.empty()) break;  // the tool ended, or said nothing for a long time
    if (line[0] == '{') {
      poll.meters.push_back(nlohmann::json::parse(line));
    } else if (line.rfind("poll ", 0) == 0) {
      poll.summary = line;
      return poll;
    } else {
      poll.notices.push_back(line);
    }
  }
  ADD_FAILURE() << "no poll summary";
  return poll;
}

TEST(VanishedPortRead, PollsSayThePortIsGoneAndReadAgainOnceItIsBack) {
  char dir[] = "/tmp/kv-vanish-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/ttyUSB0";
  std::string first;
  auto simulator = Simulator(&first);
  ASSERT_EQ(first.rfind("/dev/", 0), 0u) << first;
  ASSERT_TRUE(PointLink(link, first));

  ChildProcess read({kTool, "read", "--port", link, "--baud", "38400", "--timeout", "300",
                     "--address", "11111111,22222222", "--json", "--cycles", "400",
                     "--interval", "0.1"},
                    true);
  ASSERT_TRUE(read.started());
  const Poll before = NextPoll(read);
  ASSERT_TRUE(before.all()) << before.summary;
  ASSERT_EQ(before.meters.size(), 2u);

  // Gone: the master closes, the path goes.
  EXPECT_EQ(simulator->Stop(), 0);
  ASSERT_EQ(unlink(link.c_str()), 0);
  bool sawGone = false;
  for (int polls = 0; polls < 50 && !sawGone; ++polls) {
    const Poll gone = NextPoll(read);
    ASSERT_FALSE(gone.summary.empty());
    for (const std::string& cause : gone.causes()) {
      if (cause.find("the port is gone") != std::string::npos) sawGone = true;
    }
    if (sawGone) {
      EXPECT_FALSE(gone.all());
      // Every failed read names it, none says the meter did not answer.
      for (const std::string& cause : gone.causes()) {
        EXPECT_NE(cause.find("the port is gone"), std::string::npos) << cause;
      }
    }
  }
  ASSERT_TRUE(sawGone);
  // Still gone a poll later, with no device at the path.
  const Poll stillGone = NextPoll(read);
  EXPECT_FALSE(stillGone.all()) << stillGone.summary;

  // Back at the same path, on another terminal.
  std::string second;
  simulator = Simulator(&second);
  ASSERT_EQ(second.rfind("/dev/", 0), 0u) << second;
  ASSERT_TRUE(PointLink(link, second));
  bool readAgain = false;
  bool sawBack = false;
  for (int polls = 0; polls < 50 && !readAgain; ++polls) {
    const Poll poll = NextPoll(read);
    ASSERT_FALSE(poll.summary.empty());
    for (const std::string& notice : poll.notices) {
      if (notice.find("the port is back") != std::string::npos) sawBack = true;
    }
    readAgain = poll.all();
  }
  EXPECT_TRUE(sawBack);
  EXPECT_TRUE(readAgain);
  // And it stays read, both meters through the one port.
  const Poll after = NextPoll(read);
  EXPECT_TRUE(after.all()) << after.summary;
  EXPECT_EQ(after.meters.size(), 2u);

  read.Stop(SIGKILL);
  EXPECT_EQ(simulator->Stop(), 0);
  unlink(link.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace kv::test
