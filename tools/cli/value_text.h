// Text forms of register values for the tool's tables.
#pragma once

#include <string>

namespace kv::cli {

// Shortest text that reads back as the same float; without an exponent where
// the number is of a size a meter shows.
std::string FloatText(float value);

}  // namespace kv::cli
