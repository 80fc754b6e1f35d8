// What the system says about a serial device path, probed the way the
// driver's POSIX layer opens one: stat, open with O_NOCTTY|O_NONBLOCK, the
// terminal attributes, and the device's flock, taken without waiting and
// let go at once.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kv::cli {

enum class FileKind {
  kMissing,
  kDirectory,
  kRegular,
  kCharacterDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kOther
};

// A process that holds a file's flock, from /proc/locks, or that has the
// device open, from /proc/<pid>/fd.
struct LockHolder {
  pid_t pid = 0;
  std::string command;  // its /proc/<pid>/comm; empty when gone
};

struct PortProbe {
  std::string path;
  int statError = 0;  // errno of stat, 0 when it succeeded
  FileKind kind = FileKind::kMissing;
  mode_t mode = 0;    // permission bits
  std::string owner;  // user and group names (or numbers)
  std::string group;
  int openError = 0;  // errno of open, 0 when it opened (or was not tried)
  bool opened = false;
  bool terminal = false;             // it answered tcgetattr
  bool locked = false;               // another open file holds its flock
  std::optional<LockHolder> holder;  // who, when /proc/locks tells
  // Other processes that have the device open, lock or no lock (the far end
  // of a pseudo-terminal not counted).
  std::vector<LockHolder> openIn;
};

PortProbe ProbePort(const std::string& path);

// The processes other than this one that have the character device at
// `path` open, as /proc/<pid>/fd shows them to this user. A process that
// holds the master side of the pseudo-terminal `path` names is its far end
// (a simulated meter, a line bridge), not another user of the port.
std::vector<LockHolder> ProcessesWithDeviceOpen(const std::string& path);

}  // namespace kv::cli
