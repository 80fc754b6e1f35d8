/*
 * Converts GBK text to UTF-8 with iconv; null gives an empty string, and the bytes come back
 * unconverted when iconv cannot be opened or fails.
 */
#include "tools/cli/common/gbk_text.h"

#include <iconv.h>

#include <cstring>

namespace kv::cli {

std::string GbkToUtf8(const char* gbk) {
  if (gbk == nullptr) return {};
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  std::string in = gbk;
  // A two-byte GBK character takes at most three bytes in UTF-8, so three for each input byte is
  // ample.
  std::string out(in.size() * 3 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size();
  size_t outLeft = out.size();
  const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return gbk;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace kv::cli
