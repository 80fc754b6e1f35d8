/*
 * Converts GBK (code page 936) to UTF-8 by way of UTF-16, calling each conversion once for the
 * size and once for the text.
 */
#include "tools/cli/common/gbk_text.h"

#include <windows.h>

#include <vector>

namespace kv::cli {

std::string GbkToUtf8(const char* gbk) {
  if (gbk == nullptr) return {};
  const int wide = MultiByteToWideChar(936, 0, gbk, -1, nullptr, 0);
  // Text that cannot be converted is returned with its bytes unchanged.
  if (wide <= 0) return gbk;
  std::vector<wchar_t> text(static_cast<size_t>(wide));
  MultiByteToWideChar(936, 0, gbk, -1, text.data(), wide);
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return gbk;
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<size_t>(length) - 1);  // without the terminator
  return out;
}

}  // namespace kv::cli
