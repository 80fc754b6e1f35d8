// What `kestrovalde read` says when the driver cannot open its port: the
// driver's message and, beside it, the path tried and what the system says
// of it, probed by the tool itself.
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "read/tool_run.h"

namespace kv::test {
namespace {

const std::string kTool = KV_KESTROVALDE_PATH;
const std::string kOpenFailed =
    "\u521D\u59CB\u5316\u8BBE\u5907\u9519\u8BEF!";  // the driver's message 1
const std::string kDash = " \u2014 ";

// A pseudo-terminal whose slave this process holds locked, as serial tools
// lock a port they use.
class LockedTerminal {
 public:
  LockedTerminal() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    path_ = name;
    locked_ = flock(slave_, LOCK_EX | LOCK_NB) == 0;
  }
  ~LockedTerminal() {
    close(slave_);
    close(master_);
  }
  const std::string& path() const { return path_; }
  bool locked() const { return locked_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  bool locked_ = false;
};

// A port the driver cannot open: what --port names and what the system
// says of it.
TEST(ReadPortCause, EachWayAPortFailsToOpenIsNamed) {
  char folder[] = "/tmp/kestrovalde-port-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string directory = folder;
  const std::string file = directory + "/meter.log";
  std::ofstream(file) << "not a port\n";
  const std::string missing = directory + "/ttyUSB7";
  const LockedTerminal held;
  ASSERT_TRUE(held.locked());
  std::string holder;
  std::getline(std::ifstream("/proc/self/comm"), holder);

  struct Case {
    const char* name;
    std::string port;
    std::string cause;
    const char* variable = nullptr;  // KESTROVALDE_COMn for this case
    std::string mapped = {};
  };
  const Case cases[] = {
      {"missing", missing, missing + " does not exist"},
      {"under a file", file + "/ttyS0",
       file + "/ttyS0 does not exist: a part of the path is no directory"},
      {"directory", directory, directory + " is a directory, not a serial device"},
      {"regular file", file, file + " is a regular file, not a serial device"},
      {"character device", "/dev/null",
       "/dev/null is a character device but no serial port (no terminal)"},
      {"COMn mapped", "COM3",
       "COM3 is " + missing + " (KESTROVALDE_COM3): " + missing + " does not exist",
       "KESTROVALDE_COM3", missing},
      {"COMn by the default rule", "COM200",
       "COM200 is /dev/ttyS199 (KESTROVALDE_COM200 names another device): /dev/ttyS199 does not "
       "exist",
       "KESTROVALDE_COM200", ""},
      {"held by another program", held.path(),
       held.path() + " is in use: another program holds its lock (pid " + std::to_string(getpid()) +
           ", " + holder + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.variable != nullptr) {
      if (c.mapped.empty()) {
        unsetenv(c.variable);
      } else {
        setenv(c.variable, c.mapped.c_str(), 1);
      }
    }
    const ToolRun run = RunProgram({kTool, "read", "--port", c.port, "--timeout", "50"});
    if (c.variable != nullptr) unsetenv(c.variable);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Lines(run.err), std::vector<std::string>{"kestrovalde read: cannot open " + c.port +
                                                       ": " + kOpenFailed + kDash + c.cause});
  }
  std::remove(file.c_str());
  rmdir(folder);
}

// A terminal the user may not open. Root may open anything, so the tool
// runs as nobody then.
TEST(ReadPortCause, APortWithoutPermissionNamesItsModeAndOwners) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::vector<std::string> argv = {kTool, "read", "--port", name, "--timeout", "50"};
  if (getuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "as root, and no setpriv to run as nobody";
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  // Only its owner may open it: nobody is not root, and root runs as nobody.
  const bool root = getuid() == 0;
  ASSERT_EQ(fchmod(slave, root ? 0600 : 0000), 0);
  const ToolRun run = RunProgram(argv);
  close(slave);
  close(master);
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string refusal = "kestrovalde read: cannot open " + std::string(name) + ": " +
                              kOpenFailed + kDash + "no permission to open " + name +
                              (root ? " (crw------- " : " (c--------- ");
  EXPECT_EQ(run.err.rfind(refusal, 0), 0u) << run.err;
}

}  // namespace
}  // namespace kv::test
