#include "com/registration_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace kv {
namespace {

constexpr char kFolderName[] = "kestrovalde";
constexpr char kFileName[] = "com-classes";

std::string LineKey(const std::string& key, const std::string& name) {
  return name.empty() ? key : key + ":" + name;
}

// The "<key>[:<name>]" part of a value line, or empty for comments and
// lines without '='.
std::string KeyOfLine(const std::string& line) {
  if (line.empty() || line[0] == '#') return {};
  const auto equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(0, equals);
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// The registration file as it stands.
struct FileContent {
  bool exists = false;
  mode_t permissions = 0;  // of the existing file
  std::vector<std::string> lines;
};

// Reads the whole file. A file that is not there reads as no lines; one that
// is there but cannot be read in full (no permission, not a regular file, a
// read error) gives nothing, so that no caller mistakes it for an empty one.
std::optional<FileContent> ReadFileContent(const std::string& path) {
  FileContent content;
  // O_NONBLOCK: a FIFO put in the file's place must not hold the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return content;
    return std::nullopt;
  }
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  content.exists = true;
  content.permissions = info.st_mode & 07777;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    close(fd);
    return std::nullopt;
  }
  close(fd);
  // Lines as getline splits them: a last line without its line break counts.
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string::npos) {
      content.lines.push_back(text.substr(from));
      break;
    }
    content.lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return content;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Creates a new, empty file beside `path` under a name that no one else has
// at the moment: registrations in other processes each get their own, and a
// name already taken (by one of them, or left by one that died) is never
// opened. Mode 0666 less the umask, as any new file gets.
int CreateTemporaryFile(const std::string& path, std::string& temporary) {
  const std::filesystem::path target(path);
  // Appended piece by piece: GCC 12 at -O2 takes "." + a temporary string
  // for an overlapping memcpy (-Werror=restrict, a false positive).
  std::string stem = ".";
  stem += target.filename().string();
  stem += '.';
  stem += std::to_string(getpid());
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    temporary = (target.parent_path() / (stem + "-" + std::to_string(attempt) + ".new")).string();
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  temporary.clear();
  return -1;
}

}  // namespace

std::string RegistrationFilePath() {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = std::filesystem::path(home) / ".config";
  }
  return (base / kFolderName / kFileName).string();
}

bool SetRegistrationValues(const std::vector<RegistryEntry>& entries) {
  const std::string path = RegistrationFilePath();
  if (path.empty()) return false;
  std::vector<std::string> written;
  for (const RegistryEntry& entry : entries) {
    // ':' and '=' delimit key, name and value on a line.
    const bool fits = !HasLineBreak(entry.value) && !HasLineBreak(entry.key) &&
                      !HasLineBreak(entry.name) && entry.key.find_first_of(":=") == std::string::npos &&
                      entry.name.find_first_of(":=") == std::string::npos;
    if (!fits) return false;
    written.push_back(LineKey(entry.key, entry.name));
  }

  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) return false;

  // The other entries are kept: a file that cannot be read is left as it is
  // rather than replaced without them.
  const std::optional<FileContent> old = ReadFileContent(path);
  if (!old) return false;
  std::string text;
  for (const std::string& line : old->lines) {
    const std::string key = KeyOfLine(line);
    bool replaced = false;
    for (const std::string& w : written) replaced = replaced || key == w;
    if (!replaced) text += line + '\n';
  }
  for (const RegistryEntry& entry : entries) {
    text += LineKey(entry.key, entry.name) + '=' + entry.value + '\n';
  }

  // The new content goes to a temporary file that then replaces the old one
  // in one rename: a reader sees the old file or the new, never half of one,
  // and a failed step leaves the old file as it was.
  std::string temporary;
  const int fd = CreateTemporaryFile(path, temporary);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  if (ok && old->exists) ok = fchmod(fd, old->permissions) == 0;
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

std::string GetRegistrationValue(const std::string& key, const std::string& name) {
  const std::string path = RegistrationFilePath();
  if (path.empty()) return {};
  const std::optional<FileContent> content = ReadFileContent(path);
  if (!content) return {};
  const std::string wanted = LineKey(key, name);
  std::string value;
  for (const std::string& line : content->lines) {
    // The last line for a key wins, as if each line were a write.
    if (KeyOfLine(line) == wanted) value = line.substr(wanted.size() + 1);
  }
  return value;
}

}  // namespace kv
