/*
 * Turns the outcome of a port probe into one sentence for the user. DescribePortProbe goes through
 * lookup, file kind, open, terminal and lock in that order, and the first check that fails chooses
 * the wording. A probe that passes them all leaves only the line settings to blame. The functions
 * keep no state; HoldersText supplies the process list for the other two.
 */
#include "tools/cli/common/posix/port_words.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kv::cli {

namespace {

// "crw-rw----", as ls shows a character device's mode.
std::string ModeText(mode_t mode) {
  // The fixed "c" holds because DescribePortProbe has turned away other file kinds before it asks
  // for the mode.
  std::string text = "c";
  const char* letters = "rwxrwxrwx";
  // Bit 8, the owner's read bit, pairs with letters[0] and bit 0 with letters[8]: 0620 gives
  // "crw--w----". Bits above 0777 are not shown.
  for (int bit = 8; bit >= 0; --bit) text += (mode & (1u << bit)) != 0 ? letters[8 - bit] : '-';
  return text;
}

std::string Reason(int error) { return std::strerror(error); }

std::string KindText(FileKind kind) {
  switch (kind) {
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kRegular:
      return "a regular file";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kSocket:
      return "a socket";
    default:
      return "not a device";
  }
}

}  // namespace

std::string HoldersText(const std::vector<LockHolder>& holders) {
  std::string text;
  for (const LockHolder& holder : holders) {
    if (!text.empty()) text += "; ";
    text += "pid " + std::to_string(holder.pid);
    if (!holder.command.empty()) text += ", " + holder.command;
  }
  return text;
}

std::string DescribeOtherUsers(const std::string& path, const std::vector<LockHolder>& holders) {
  if (holders.empty()) return {};
  return path + " is also open in " +
         (holders.size() == 1 ? "another program" : std::string("other programs")) +
         " that take" + (holders.size() == 1 ? "s" : "") + " no lock (" + HoldersText(holders) +
         "): " + (holders.size() == 1 ? "it" : "they") +
         " may take the meters' answers before the driver does";
}

std::string DescribePortProbe(const PortProbe& probe, const std::string& lineSettings) {
  const std::string& path = probe.path;
  switch (probe.statError) {
    case 0:
      break;
    case ENOENT:
      return path + " does not exist";
    case ENOTDIR:
      return path + " does not exist: a part of the path is no directory";
    case EACCES:
      return "no permission to look up " + path;
    default:
      return path + ": " + Reason(probe.statError);
  }
  // The kind counts only after a lookup without error, so this check must stay behind the switch
  // above.
  if (probe.kind != FileKind::kCharacterDevice) {
    return path + " is " + KindText(probe.kind) + ", not a serial device";
  }
  switch (probe.openError) {
    case 0:
      break;
    case EACCES:
    case EPERM: {
      std::string text = "no permission to open " + path + " (" + ModeText(probe.mode) + " " +
                         probe.owner + " " + probe.group + ")";
      // Serial devices are usually the group's to read and write (dialout, uucp).
      if ((probe.mode & 060) == 060) text += ": a member of group " + probe.group + " may open it";
      return text;
    }
    case EBUSY:
      // With no known holders the brackets hold TIOCEXCL alone.
      return path + " is in exclusive use by another program (TIOCEXCL" +
             (probe.openIn.empty() ? "" : "; " + HoldersText(probe.openIn)) + ")";
    case ENXIO:
    case ENODEV:
    case EIO:
      return "no device answers behind " + path + " (" + Reason(probe.openError) + ")";
    default:
      return "cannot open " + path + ": " + Reason(probe.openError);
  }
  if (!probe.terminal) return path + " is a character device but no serial port (no terminal)";
  // The holder is optional: a lock whose owner is unknown is still reported, just without a pid.
  if (probe.locked) {
    std::string text = path + " is in use: another program holds its lock";
    if (probe.holder) {
      text += " (pid " + std::to_string(probe.holder->pid);
      if (!probe.holder->command.empty()) text += ", " + probe.holder->command;
      text += ")";
    }
    return text;
  }
  // Says "now" because the probe sees the present state, which may differ from the one the driver
  // met.
  return path + " opens now and is free: the driver could not set it to " + lineSettings;
}

}  // namespace kv::cli
