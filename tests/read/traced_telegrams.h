// The telegram lines of `kestrovalde read --trace`, parsed for tests:
//   [   132 ms] Read Receive   (217 bytes) 68 D3 ... 16 (checksum right, meter 12345678)
#pragma once

#include <cstddef>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kv::test {

struct TracedTelegram {
  long long ms = 0;
  std::string label;  // "Read Receive", "Tool Read Send" (read --all-telegrams)
  std::size_t count = 0;
  std::string hex;     // "68 D3 ...", empty for none
  std::string remark;  // "checksum right, meter 12345678", "no reply"
};

// The traced telegrams among the lines of `output`, in their order.
inline std::vector<TracedTelegram> TracedTelegrams(const std::string& output) {
  static const std::regex kLine(
      R"(^\[ *([0-9]+) ms\] ((?:Tool )?(?:Select|List|Read) (?:Send|Receive)) +\(([0-9]+) bytes?\) +((?:[0-9A-F]{2}(?: |$))*)(?:\((.*)\))?$)");
  std::vector<TracedTelegram> telegrams;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) continue;
    TracedTelegram telegram;
    telegram.ms = std::stoll(match[1]);
    telegram.label = match[2];
    telegram.count = std::stoul(match[3]);
    telegram.hex = match[4];
    while (!telegram.hex.empty() && telegram.hex.back() == ' ') telegram.hex.pop_back();
    telegram.remark = match[5];
    telegrams.push_back(telegram);
  }
  return telegrams;
}

}  // namespace kv::test
