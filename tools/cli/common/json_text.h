// The JSON text of the tool's reports: nlohmann's compact form, with every
// double in its shortest form. nlohmann's own writer (Grisu2) prints about
// one double in a thousand with 17 digits where fewer read back the same
// (10.016540000000001 for 10.01654), and a float of a report (JsonFloat) is
// to show its own digits.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kv::cli {

std::string JsonText(const nlohmann::ordered_json& value);

}  // namespace kv::cli
