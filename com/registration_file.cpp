#include "com/registration_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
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

  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    if (!out) return false;
    for (const std::string& line : ReadLines(path)) {
      const std::string key = KeyOfLine(line);
      bool replaced = false;
      for (const std::string& w : written) replaced = replaced || key == w;
      if (!replaced) out << line << '\n';
    }
    for (const RegistryEntry& entry : entries) {
      out << LineKey(entry.key, entry.name) << '=' << entry.value << '\n';
    }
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
  const std::string wanted = LineKey(key, name);
  std::string value;
  for (const std::string& line : ReadLines(path)) {
    // The last line for a key wins, as if each line were a write.
    if (KeyOfLine(line) == wanted) value = line.substr(wanted.size() + 1);
  }
  return value;
}

}  // namespace kv
