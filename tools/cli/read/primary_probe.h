// `read --primary N`: before the driver reads a meter by its identification
// number, the tool asks the meter at primary address N for that number
// (REQ_UD2 to N over the line access), so the read that follows goes the
// host's way, by secondary address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/read/further_telegrams.h"
#include "tools/scan/scan_line.h"

namespace kv::cli {

// REQ_UD2 to primary address `primary`, FCB clear.
std::vector<std::uint8_t> PrimaryReqUd2(std::uint8_t primary);

struct PrimaryProbe {
  std::uint8_t primary = 0;
  std::optional<std::uint32_t> identification;  // decimal, from the reply's fixed header
  std::vector<std::uint8_t> reply;               // as it came, for a read without the driver
  std::string problem;                           // why there is no identification
};

// Asks every address in turn; one answer each, traced.
std::vector<PrimaryProbe> ProbePrimaries(scan::ScanLine& line, const std::vector<int>& primaries,
                                         std::uint32_t listenMs, const FurtherTrace& trace);

}  // namespace kv::cli
