// A port is one program's: while it is open, another program that opens the
// same terminal is refused as Windows refuses a COM port in use
// (ERROR_ACCESS_DENIED from CreateFileA, status 1 from OpenDevice) and sends
// nothing down the line. Tests run as root, whom TIOCEXCL lets through: what
// keeps the second program out is the flock the layer holds on the terminal,
// the lock other serial tools take too. The second program is a real process:
// port_second_opener, or kestrovalde read.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_status.h"
#include "serial/com_port.h"
#include "support/child_process.h"
#include "support/gbk.h"

namespace kv {
namespace {

using test::ChildProcess;

constexpr int kComNumber = 61;

// A pseudo-terminal whose slave COM61 is mapped to, for this process and the
// programs it starts.
class Line {
 public:
  Line() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty";
      return;
    }
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    path_ = name;
    setenv(Variable().c_str(), name, 1);
  }
  ~Line() {
    unsetenv(Variable().c_str());
    close(slave_);
    close(master_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  static std::string ComName() { return "\\\\.\\COM" + std::to_string(kComNumber); }
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  bool MasterHasInput() const {
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
  }

 private:
  static std::string Variable() { return "KESTROVALDE_COM" + std::to_string(kComNumber); }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// What port_second_opener printed, or how it failed to run to its end.
std::string RunSecondOpener(std::vector<std::string> args) {
  args.insert(args.begin(), KV_SECOND_OPENER_PATH);
  ChildProcess child(args);
  if (!child.started()) return "not started";
  std::string output;
  const int status = child.Finish(&output);
  if (status != 0) return "exit status " + std::to_string(status) + ": " + output;
  return output;
}

std::string CreateFileResult(DWORD error) { return "CreateFileA " + std::to_string(error) + "\n"; }

struct SecondOpen {
  const char* name;
  std::vector<std::string> args;
  std::string whileOpen;   // printed while this process holds the port
  std::string afterClose;  // printed once it has closed it
};

std::vector<SecondOpen> SecondOpens() {
  return {
      {"CreateFileAByComName", {Line::ComName()}, CreateFileResult(ERROR_ACCESS_DENIED),
       CreateFileResult(ERROR_SUCCESS)},
      // The path names the terminal itself: a lock on the device, not on a name.
      {"CreateFileAByPath", {"<path>"}, CreateFileResult(ERROR_ACCESS_DENIED),
       CreateFileResult(ERROR_SUCCESS)},
      {"OpenDevice", {"--driver", std::to_string(kComNumber - 1)},
       "OpenDevice 0 status " + std::to_string(kStatusInitFailed) + "\n",
       "OpenDevice 1 status " + std::to_string(kStatusOk) + "\n"},
  };
}

void PrintTo(const SecondOpen& open, std::ostream* os) { *os << open.name; }

class SecondProgram : public ::testing::TestWithParam<SecondOpen> {
 protected:
  std::vector<std::string> Args() const {
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args)
      if (a == "<path>") a = line.path();
    return args;
  }

  Line line;
};

TEST_P(SecondProgram, IsRefusedWhileThePortIsOpenAndAdmittedOnceItCloses) {
  CComPort port;
  ASSERT_EQ(0u, port.OpenPort(Line::ComName().c_str(), 2048, 2048));
  EXPECT_EQ(RunSecondOpener(Args()), GetParam().whileOpen);
  // The port is still this program's, and its line carries only its bytes.
  const std::uint8_t byte = 0x5A;
  ASSERT_EQ(0u, port.Send(&byte, 1, nullptr, nullptr, 2000));
  std::uint8_t got[8] = {};
  pollfd p{line.master(), POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, 2000));
  ASSERT_EQ(1, read(line.master(), got, sizeof got));
  EXPECT_EQ(0x5A, got[0]);

  EXPECT_EQ(0u, port.ClosePort());
  EXPECT_EQ(RunSecondOpener(Args()), GetParam().afterClose);
}

INSTANTIATE_TEST_SUITE_P(Opens, SecondProgram, ::testing::ValuesIn(SecondOpens()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SecondProgramRead, KestrovaldeReadIsRefusedWithStatus1AndSendsNothing) {
  Line line;
  CComPort port;
  ASSERT_EQ(0u, port.OpenPort(Line::ComName().c_str(), 2048, 2048));
  ChildProcess read({KV_KESTROVALDE_PATH, "read", "--port", line.path(), "--timeout", "100"},
                    /*mergeErrors=*/true);
  ASSERT_TRUE(read.started());
  std::string output;
  EXPECT_EQ(read.Finish(&output), 1) << output;
  const std::string refusal = "kestrovalde read: cannot open " + line.path() + ": ";
  const auto at = output.find(refusal);
  ASSERT_NE(at, std::string::npos) << output;
  // The driver's message, then the cause: this process holds the port.
  const auto from = at + refusal.size();
  const std::string dash = " \u2014 ";
  const auto cause = output.find(dash, from);
  ASSERT_NE(cause, std::string::npos) << output;
  const std::string message = output.substr(from, cause - from);
  EXPECT_EQ(test::Utf8ToGbk(message), StatusMessage(kStatusInitFailed)) << message;
  const std::string why =
      output.substr(cause + dash.size(), output.find('\n', from) - cause - dash.size());
  EXPECT_EQ(why.rfind(line.path() + " is in use: another program holds its lock (pid " +
                          std::to_string(getpid()) + ", ",
                      0),
            0u)
      << why;
  EXPECT_FALSE(line.MasterHasInput()) << "the refused program sent bytes down the line";
}

TEST(PortLock, OtherSerialToolsFindTheOpenPortLocked) {
  Line line;
  CComPort port;
  ASSERT_EQ(0u, port.OpenPort(Line::ComName().c_str(), 2048, 2048));
  const int fd = open(line.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int locked = flock(fd, LOCK_EX | LOCK_NB);
  const int why = errno;
  EXPECT_NE(0, locked);
  EXPECT_EQ(EWOULDBLOCK, why);
  EXPECT_EQ(0u, port.ClosePort());
  EXPECT_EQ(0, flock(fd, LOCK_EX | LOCK_NB)) << "the lock outlived the port";
  close(fd);
}

TEST(PortLock, APortThatAnotherToolHoldsIsRefused) {
  Line line;
  const int fd = open(line.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
  CComPort port;
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            port.OpenPort(Line::ComName().c_str(), 2048, 2048));
  EXPECT_EQ(nullptr, port.fileHandle());
  ASSERT_EQ(0, flock(fd, LOCK_UN));
  EXPECT_EQ(0u, port.OpenPort(Line::ComName().c_str(), 2048, 2048));
  close(fd);
}

TEST(PortLock, ClosingFreesThePortWhileAForkedChildStillHoldsTheDescriptor) {
  Line line;
  CComPort port;
  ASSERT_EQ(0u, port.OpenPort(Line::ComName().c_str(), 2048, 2048));
  int release[2];
  ASSERT_EQ(0, pipe2(release, O_CLOEXEC));
  // A child forked while the port is open shares the terminal's open file,
  // as a host's helper process would; it never uses the port.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(release[1]);
    char c;
    while (read(release[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(release[0]);
  EXPECT_EQ(0u, port.ClosePort());
  EXPECT_EQ(RunSecondOpener({Line::ComName()}), CreateFileResult(ERROR_SUCCESS));
  close(release[1]);
  int status = 0;
  EXPECT_EQ(child, waitpid(child, &status, 0));
}

}  // namespace
}  // namespace kv
