// Converts UTF-8 to GBK (code page 936) with the platform's own converter, so
// tests check the driver's stored message bytes against an independent source.
#pragma once

#include <string>

namespace kv::test {

std::string Utf8ToGbk(const std::string& utf8);

}  // namespace kv::test
