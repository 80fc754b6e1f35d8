#include "marked_input.h"

namespace kv::posix {

namespace {

constexpr std::uint8_t kEscape = 0xFF;
constexpr std::uint8_t kErrorMark = 0x00;

}  // namespace

MarkedInput::Decoded MarkedInput::Decode(std::span<const std::uint8_t> raw, std::uint8_t* out) {
  Decoded decoded;
  for (const std::uint8_t byte : raw) {
    switch (state_) {
      case State::kData:
        if (byte == kEscape) {
          state_ = State::kAfterEscape;
        } else {
          out[decoded.count++] = byte;
        }
        break;
      case State::kAfterEscape:
        if (byte == kErrorMark) {
          state_ = State::kAfterErrorMark;
        } else {
          // 0xFF 0xFF is a real 0xFF. The kernel sends no other pair: any
          // other byte behind 0xFF means the input is damaged, and is
          // delivered as a byte received in error.
          out[decoded.count++] = byte;
          decoded.marked = decoded.marked || byte != kEscape;
          state_ = State::kData;
        }
        break;
      case State::kAfterErrorMark:
        out[decoded.count++] = byte;
        decoded.marked = true;
        state_ = State::kData;
        break;
    }
  }
  return decoded;
}

}  // namespace kv::posix
