/*
 * Converts by way of UTF-16, calling each Windows function twice: once for the length, once to
 * fill a buffer of that size.
 */
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "support/gbk.h"

namespace kv::test {

std::string Utf8ToGbk(const std::string& utf8) {
  const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
  std::vector<wchar_t> wide(static_cast<size_t>(wideLength) + 1);
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                      wideLength);
  // Lengths are passed explicitly, so no terminator is counted and the result holds just the
  // text's bytes.
  const int length =
      WideCharToMultiByte(936, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) throw std::runtime_error("no GBK converter");
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(936, 0, wide.data(), wideLength, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace kv::test
