// The driver's status messages are GBK (code page 936) byte strings; the tool
// prints UTF-8.
#pragma once

#include <string>

namespace kv::cli {

// The UTF-8 form of a GBK text; the text unchanged if it cannot be converted.
std::string GbkToUtf8(const char* gbk);

}  // namespace kv::cli
