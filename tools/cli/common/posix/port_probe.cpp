#include "tools/cli/common/posix/port_probe.h"

#include <dirent.h>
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

std::string CommandOf(const std::string& pid) {
  std::string command;
  std::ifstream comm("/proc/" + pid + "/comm");
  std::getline(comm, command);
  return command;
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
    holder.command = CommandOf(pid);
    return holder;
  }
  return std::nullopt;
}

// The index of the pseudo-terminal whose master an open file of /proc/<pid>/fd
// is, from its fdinfo ("tty-index:"); none for any other file.
std::optional<long> MasterIndex(const std::string& pid, const std::string& fd) {
  std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("tty-index:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10);
  }
  return std::nullopt;
}

// /dev/ptmx, whose every open file is the master of a new pseudo-terminal.
const dev_t kMultiplexer = makedev(5, 2);

// Unix98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143.
std::optional<long> SlaveIndex(dev_t device) {
  const unsigned int majorNumber = major(device);
  if (majorNumber < 136 || majorNumber > 143) return std::nullopt;
  return static_cast<long>((majorNumber - 136) * 256 + minor(device));
}

}  // namespace

std::vector<LockHolder> ProcessesWithDeviceOpen(const std::string& path) {
  std::vector<LockHolder> holders;
  struct stat device {};
  if (stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return holders;
  const std::optional<long> slave = SlaveIndex(device.st_rdev);
  const pid_t self = getpid();
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return holders;
  while (const dirent* process = readdir(processes)) {
    const std::string pid = process->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto number = static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
    if (number == self) continue;
    const std::string fdDirectory = "/proc/" + pid + "/fd";
    DIR* files = opendir(fdDirectory.c_str());
    if (files == nullptr) continue;  // another user's, or gone
    bool opens = false;
    bool farEnd = false;
    while (const dirent* file = readdir(files)) {
      if (file->d_name[0] == '.') continue;
      struct stat target {};
      if (stat((fdDirectory + "/" + file->d_name).c_str(), &target) != 0) continue;
      if (!S_ISCHR(target.st_mode)) continue;
      if (target.st_rdev == device.st_rdev) opens = true;
      if (slave && target.st_rdev == kMultiplexer && MasterIndex(pid, file->d_name) == slave) {
        farEnd = true;
      }
    }
    closedir(files);
    if (opens && !farEnd) holders.push_back({number, CommandOf(pid)});
  }
  closedir(processes);
  return holders;
}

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
    if (probe.openError == EBUSY) probe.openIn = ProcessesWithDeviceOpen(path);
    return probe;
  }
  probe.opened = true;
  probe.openIn = ProcessesWithDeviceOpen(path);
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
