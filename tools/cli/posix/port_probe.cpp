#include "tools/cli/posix/port_probe.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kv::cli {

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

std::string UserName(uid_t uid) {
  if (const passwd* user = getpwuid(uid)) return user->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* entry = getgrgid(gid)) return entry->gr_name;
  return std::to_string(gid);
}

// The holder of a flock on the file `info` describes. /proc/locks names the
// file by the major and minor number (hex) of the filesystem it is on and its
// inode: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF".
std::optional<LockHolder> FlockHolder(const struct stat& info) {
  std::ifstream locks("/proc/locks");
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, where;
    fields >> id >> kind;
    if (kind == "->") continue;  // a waiter, not a holder
    fields >> mode >> access >> pid >> where;
    if (kind != "FLOCK" || where != file) continue;
    LockHolder holder;
    holder.pid = static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
    std::ifstream comm("/proc/" + pid + "/comm");
    std::getline(comm, holder.command);
    return holder;
  }
  return std::nullopt;
}

}  // namespace

PortProbe ProbePort(const std::string& path) {
  PortProbe probe;
  probe.path = path;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    probe.statError = errno;
    return probe;
  }
  probe.kind = KindOf(info.st_mode);
  probe.mode = info.st_mode & 07777;
  probe.owner = UserName(info.st_uid);
  probe.group = GroupName(info.st_gid);
  // Only a character device is opened: opening anything else tells nothing
  // of a serial port, and a FIFO or a block device may not like it.
  if (probe.kind != FileKind::kCharacterDevice) return probe;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    probe.openError = errno;
    return probe;
  }
  probe.opened = true;
  termios attributes{};
  probe.terminal = tcgetattr(fd, &attributes) == 0;
  int locked = -1;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) {
    flock(fd, LOCK_UN);
  } else if (errno == EWOULDBLOCK) {
    probe.locked = true;
    probe.holder = FlockHolder(info);
  }
  close(fd);
  return probe;
}

}  // namespace kv::cli
