// The input layout of the DecodeTelegram fuzz target, shared with the seed
// corpus generator: one option byte, then the reply bytes.
#pragma once

#include <cstdint>

namespace kv::fuzz {

// Option bits of the first input byte.
enum DecodeOption : std::uint8_t {
  // When the reply holds a complete long frame from its telegram start on,
  // set its checksum and stop byte right before decoding, so that mutations
  // of the records reach the pattern searches instead of the frame check.
  kRepairFrame = 1,
};

// The bits above kRepairFrame choose the one bit in which the identification
// number of another meter, selected for a second decoding, differs from the
// number the frame's fixed data header carries.
constexpr std::uint32_t OtherMeterBit(std::uint8_t options) { return std::uint32_t{1} << ((options >> 1) % 32); }

}  // namespace kv::fuzz
