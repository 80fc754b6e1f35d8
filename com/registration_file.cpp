#include "com/registration_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    if (!out) return false;
    out << text;
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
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
