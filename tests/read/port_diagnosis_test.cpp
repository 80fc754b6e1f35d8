// The cause of a port that the driver could not open: the facts the probe
// gathers worded for each case, and the COMn names mapped to the paths the
// driver's POSIX layer opens.
#include "tools/cli/common/port_diagnosis.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_names.h"
#include "support/child_process.h"
#include "tools/cli/common/posix/port_probe.h"
#include "tools/cli/common/posix/port_words.h"

namespace kv::cli {
namespace {

// Checks the sentences that explain a port that cannot be opened, is shared or stays silent. The
// PortWords tests feed hand-built probe results to the wording functions and need no device. The
// PortDiagnosis tests go through the system instead: a pseudo-terminal held by a child process,
// environment variables that map COM names, and a loopback socket that refuses connections. These
// variables belong to the whole process, so each test that sets one uses a COM number of its own
// and unsets it at the end.
const std::string kSettings = "2400 baud, 8 data bits, even parity, 1 stop bit";

// Builds a result that agrees with itself: opened and terminal are true only for a character
// device with no open error. A directory with openError 0 thus counts as not opened. The mode
// holds the permission bits alone; the leading "c" in the expected "crw-rw----" comes from the
// kind.
PortProbe Probe(FileKind kind, int openError = 0) {
  PortProbe probe;
  probe.path = "/dev/ttyUSB0";
  probe.kind = kind;
  probe.mode = 0660;
  probe.owner = "root";
  probe.group = "dialout";
  probe.openError = openError;
  probe.opened = openError == 0 && kind == FileKind::kCharacterDevice;
  probe.terminal = probe.opened;
  return probe;
}

// The lookup itself failed, so kind, mode and owner keep their defaults and the wording has to
// rest on statError.
PortProbe Missing(int error) {
  PortProbe probe;
  probe.path = "/dev/ttyUSB0";
  probe.statError = error;
  return probe;
}

// The probe is taken by value, so the change touches a copy and the cases stay independent of each
// other.
PortProbe With(PortProbe probe, auto change) {
  change(probe);
  return probe;
}

TEST(PortWords, EachProbedCaseHasItsCause) {
  const struct {
    const char* name;
    PortProbe probe;
    std::string text;
  } cases[] = {
      {"missing", Missing(ENOENT), "/dev/ttyUSB0 does not exist"},
      {"under a file", Missing(ENOTDIR),
       "/dev/ttyUSB0 does not exist: a part of the path is no directory"},
      {"hidden", Missing(EACCES), "no permission to look up /dev/ttyUSB0"},
      {"looping", Missing(ELOOP), "/dev/ttyUSB0: " + std::string(std::strerror(ELOOP))},
      {"directory", Probe(FileKind::kDirectory),
       "/dev/ttyUSB0 is a directory, not a serial device"},
      {"file", Probe(FileKind::kRegular), "/dev/ttyUSB0 is a regular file, not a serial device"},
      {"fifo", Probe(FileKind::kFifo), "/dev/ttyUSB0 is a FIFO, not a serial device"},
      {"block device", Probe(FileKind::kBlockDevice),
       "/dev/ttyUSB0 is a block device, not a serial device"},
      {"no permission", Probe(FileKind::kCharacterDevice, EACCES),
       "no permission to open /dev/ttyUSB0 (crw-rw---- root dialout): a member of group dialout "
       "may open it"},
      {"no permission, not even for the group",
       With(Probe(FileKind::kCharacterDevice, EACCES),
            [](PortProbe& p) {
              // 0620 lets the group write but not read, shown as "-w-". Joining the group would
              // not be enough to open the port both ways, so the advice given for 0660 is missing
              // from the expected text.
              p.mode = 0620;
              p.group = "tty";
            }),
       "no permission to open /dev/ttyUSB0 (crw--w---- root tty)"},
      {"exclusive", Probe(FileKind::kCharacterDevice, EBUSY),
       "/dev/ttyUSB0 is in exclusive use by another program (TIOCEXCL)"},
      {"exclusive, its holder seen",
       With(Probe(FileKind::kCharacterDevice, EBUSY),
            [](PortProbe& p) { p.openIn = {{4321, "minicom"}}; }),
       "/dev/ttyUSB0 is in exclusive use by another program (TIOCEXCL; pid 4321, minicom)"},
      {"no hardware", Probe(FileKind::kCharacterDevice, EIO),
       "no device answers behind /dev/ttyUSB0 (" + std::string(std::strerror(EIO)) + ")"},
      {"no terminal",
       With(Probe(FileKind::kCharacterDevice), [](PortProbe& p) { p.terminal = false; }),
       "/dev/ttyUSB0 is a character device but no serial port (no terminal)"},
      {"locked by a known program",
       With(Probe(FileKind::kCharacterDevice),
            [](PortProbe& p) {
              // The probe still counts as opened and as a terminal: a lock does not stop the open,
              // so it has to be reported ahead of the "opens now and is free" case.
              p.locked = true;
              p.holder = LockHolder{4321, "socat"};
            }),
       "/dev/ttyUSB0 is in use: another program holds its lock (pid 4321, socat)"},
      {"locked by a program that is gone",
       With(Probe(FileKind::kCharacterDevice),
            [](PortProbe& p) {
              // The pid is known but the command is empty, so the text gives the pid without a
              // comma or a name.
              p.locked = true;
              p.holder = LockHolder{4321, ""};
            }),
       "/dev/ttyUSB0 is in use: another program holds its lock (pid 4321)"},
      {"locked, holder unknown",
       With(Probe(FileKind::kCharacterDevice), [](PortProbe& p) { p.locked = true; }),
       "/dev/ttyUSB0 is in use: another program holds its lock"},
      {"free", Probe(FileKind::kCharacterDevice),
       "/dev/ttyUSB0 opens now and is free: the driver could not set it to " + kSettings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribePortProbe(c.probe, kSettings), c.text);
  }
}

TEST(PortWords, OtherProgramsWithThePortOpenAreNamedByPid) {
  EXPECT_EQ(DescribeOtherUsers("/dev/ttyUSB0", {}), "");
  EXPECT_EQ(DescribeOtherUsers("/dev/ttyUSB0", {{4321, "minicom"}}),
            "/dev/ttyUSB0 is also open in another program that takes no lock (pid 4321, "
            "minicom): it may take the meters' answers before the driver does");
  // Two holders switch the sentence to the plural. They are parted by a semicolon, because a comma
  // already stands between pid and name.
  EXPECT_EQ(DescribeOtherUsers("/dev/ttyUSB0", {{4321, "minicom"}, {99, ""}}),
            "/dev/ttyUSB0 is also open in other programs that take no lock (pid 4321, minicom; "
            "pid 99): they may take the meters' answers before the driver does");
}

// A process that merely has the device open is found through /proc; one
// that holds the pseudo-terminal's master is its far end and is not.
TEST(PortDiagnosis, ProcessesWithTheDeviceOpenAreFoundThroughProc) {
  // Neither side is handed on to the processes started here.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  // The slave side can be opened only after grantpt and unlockpt have succeeded on the master.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // ptsname returns a pointer to storage that a later call may overwrite, so the name is copied
  // into a string at once.
  const std::string path = ptsname(master);
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  // This process holds both sides: far end, and itself besides.
  EXPECT_TRUE(ProcessesWithDeviceOpen(path).empty());
  EXPECT_EQ(PortSharingCause(path), "");
  {
    // The path arrives as $0, and the shell opens it as descriptor 3. The last exec replaces the
    // shell with sleep but keeps the pid and the descriptor, so the holder is expected under the
    // child's pid and the name "sleep".
    test::ChildProcess holder(
        {"/bin/sh", "-c", "exec 3<>\"$0\" && echo open && exec sleep 60", path});
    // The line is printed after the open, so waiting for it makes sure that the device is held
    // before /proc is searched.
    ASSERT_EQ(holder.ReadLine(), "open");
    const std::vector<LockHolder> holders = ProcessesWithDeviceOpen(path);
    // This process still has the slave open as well; a count of one shows that it leaves itself
    // out.
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, holder.pid());
    EXPECT_EQ(holders[0].command, "sleep");
    EXPECT_NE(PortSharingCause(path).find("(pid " + std::to_string(holder.pid()) + ", sleep)"),
              std::string::npos);
  }
  // The holder was destroyed at the end of the block above, and the check relies on its process
  // having ended with it, well before the 60 s are over.
  EXPECT_TRUE(ProcessesWithDeviceOpen(path).empty()) << "gone with the process";
  close(slave);
  close(master);
}

// The tool names the path that the layer's own rule gives, with the
// variable set and unset.
TEST(PortDiagnosis, ComNamesLeadWhereTheDriversLayerLeads) {
  LineOptions line;
  const char* const kVariable = "KESTROVALDE_COM200";
  // The cast gives both list elements the type const char*; a bare nullptr beside a string literal
  // would leave the loop's list without a common type. Null stands for the variable being unset.
  for (const char* mapped : {static_cast<const char*>(nullptr), "/nonexistent/meter-line"}) {
    if (mapped != nullptr) {
      setenv(kVariable, mapped, 1);
    } else {
      unsetenv(kVariable);
    }
    // The path is taken from the layer itself and not written out here, so the tool is compared
    // with the rule in force. With the variable unset, the test needs a machine that has no device
    // at that path.
    const std::string path = *posix::DevicePath("\\\\.\\COM200");
    // A plain name, the Windows device form and lower case must all be reported as COM200.
    for (const char* port : {"COM200", "\\\\.\\COM200", "com200"}) {
      const std::string cause = PortFailureCause(port, line);
      // The variable is named either way: as the source of the path when it is set, and as the way
      // to choose another device when it is not.
      const std::string expected = "COM200 is " + path + " (" + kVariable +
                                   (mapped != nullptr ? "): " : " names another device): ") + path +
                                   " does not exist";
      EXPECT_EQ(cause, expected) << port;
    }
  }
  unsetenv(kVariable);
  // A plain path is not mapped, so the "COM200 is ..." part falls away.
  EXPECT_EQ(PortFailureCause("/nonexistent/meter-line", line),
            "/nonexistent/meter-line does not exist");
}

// A COM port that the layer leads to a gateway is diagnosed as one: by
// connecting to it, not by looking for a device file; and it is nobody
// else's to share.
TEST(PortDiagnosis, AComPortMappedToAGatewayIsProbedAsAGateway) {
  LineOptions line;
  const char* const kVariable = "KESTROVALDE_COM201";
  // Bound and not listening: a connect to it is refused.
  const int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the system pick a free one at bind; getsockname then reads
  // back which one it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(bound, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string gateway = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  // setenv copies the text, so the temporary string may go. The ASSERTs come before this line, so
  // an early return leaves no variable behind.
  setenv(kVariable, ("tcp://" + gateway).c_str(), 1);
  EXPECT_EQ(PortFailureCause("COM201", line),
            "COM201 is tcp://" + gateway + " (" + kVariable + "): the gateway " + gateway +
                " refused the connection: nothing listens at port " +
                std::to_string(ntohs(address.sin_port)) +
                " of 127.0.0.1 (is the gateway's TCP server on, at that port?)");
  EXPECT_EQ(PortSharingCause("COM201"), "");
  // The gateway is found through the variable here too, so it must still be set; a local device
  // path gets no such hint.
  EXPECT_NE(SilentLineCause("COM201").find("nothing answered through the gateway " + gateway),
            std::string::npos);
  EXPECT_EQ(SilentLineCause("/dev/ttyS0"), "");
  // The socket is kept until now so that no other program could take the port and answer in its
  // place.
  close(bound);
  unsetenv(kVariable);
}

}  // namespace
}  // namespace kv::cli
