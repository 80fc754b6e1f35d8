/*
 * Reads the resident memory and the number of open descriptors of this process from Linux's /proc,
 * and returns both or nothing.
 */
#include "tools/cli/soak/process_resources.h"

#include <dirent.h>

#include <cstdio>

namespace kv::cli {

namespace {

std::optional<std::int64_t> ResidentKib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return std::nullopt;
  std::optional<std::int64_t> kib;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    long long value = 0;
    // A line longer than the buffer arrives in pieces, which does no harm: a piece counts only if
    // it starts with the label.
    if (std::sscanf(line, "VmRSS: %lld kB", &value) == 1) {
      kib = value;
      break;
    }
  }
  std::fclose(status);
  return kib;
}

std::optional<std::int64_t> OpenDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return std::nullopt;
  // The listing itself holds a descriptor, which is not counted.
  const int own = dirfd(folder);
  std::int64_t count = 0;
  while (const dirent* entry = readdir(folder)) {
    // Passes over "." and "..", which every directory listing holds.
    if (entry->d_name[0] == '.') continue;
    int fd = -1;
    if (std::sscanf(entry->d_name, "%d", &fd) == 1 && fd != own) ++count;
  }
  closedir(folder);
  return count;
}

}  // namespace

std::optional<ProcessResources> MeasureProcessResources() {
  const auto kib = ResidentKib();
  const auto descriptors = OpenDescriptors();
  // One figure without the other is treated as no measurement.
  if (!kib || !descriptors) return std::nullopt;
  return ProcessResources{*kib, *descriptors};
}

}  // namespace kv::cli
