/*
 * Converts the whole string in a single iconv call, throwing std::runtime_error when no converter
 * exists or the text is refused.
 */
#include <iconv.h>

#include <stdexcept>

#include "support/gbk.h"

namespace kv::test {

std::string Utf8ToGbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no GBK converter");
  std::string in = utf8;
  // A three-byte character shrinks to two in GBK while its buffer here is ten.
  std::string out(in.size() * 2 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size();
  size_t outLeft = out.size();
  const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("text not convertible to GBK");
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace kv::test
