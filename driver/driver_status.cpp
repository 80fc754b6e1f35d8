#include "driver/driver_status.h"

namespace kv {

namespace {

// GBK bytes; each Chinese character is two bytes, the final '!' is ASCII.
constexpr const char* kMessages[kStatusMessageCount] = {
    "OK",
    "\xB3\xF5\xCA\xBC\xBB\xAF\xC9\xE8\xB1\xB8\xB4\xED\xCE\xF3" "!",  // 初始化设备错误!
    "\xB4\xED\xCE\xF3\xB5\xC4\xC9\xE8\xB1\xB8\xB5\xD8\xD6\xB7" "!",  // 错误的设备地址!
    "\xB2\xBB\xD6\xA7\xB3\xD6\xB8\xC3\xBC\xC4\xB4\xE6\xC6\xF7" "!",  // 不支持该寄存器!
    "\xB4\xED\xCE\xF3\xB5\xC4\xCA\xFD\xBE\xDD\xC0\xE0\xD0\xCD" "!",  // 错误的数据类型!
    "\xB6\xC1\xC9\xE8\xB1\xB8\xB4\xED\xCE\xF3" "!",                  // 读设备错误!
    "\xD0\xB4\xC9\xE8\xB1\xB8\xB4\xED\xCE\xF3" "!",                  // 写设备错误!
    "\xC9\xE8\xB1\xB8\xB3\xAC\xCA\xB1\xB2\xBB\xCF\xEC\xD3\xA6" "!",  // 设备超时不响应!
    "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3" "!",                          // 未知错误!
    "\xD3\xC3\xD7\xD4\xB6\xA8\xD2\xE5\xB4\xED\xCE\xF3",              // 用自定义错误
};

}  // namespace

const char* StatusMessage(std::int32_t code) {
  if (code < 0 || code >= kStatusMessageCount) return nullptr;
  return kMessages[code];
}

std::int32_t DriverStatus::SetCode(std::int32_t code) {
  // Code 9 belongs to drivers that set their own text; codes past the table
  // would make GetText read outside it.
  if (code < kStatusOk || code >= kStatusCustom) return 0;
  code_ = code;
  return 1;
}

const char* DriverStatus::GetText(std::int32_t reset) {
  const char* text = code_ == kStatusCustom ? customText_.c_str() : kMessages[code_];
  if (reset != 0) code_ = kStatusOk;
  return text;
}

}  // namespace kv
