// The input of a terminal that marks line errors (termios PARMRK with INPCK,
// IGNPAR clear): a byte received with a parity or framing error arrives as
// 0xFF 0x00 <byte>, a break as 0xFF 0x00 0x00, and a real 0xFF as 0xFF 0xFF.
// The decoder gives back the data bytes alone and says whether a marked byte
// was among them. A mark may be split across two read() calls: its first
// bytes are held until the rest arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kv::posix {

class MarkedInput {
 public:
  struct Decoded {
    std::size_t count = 0;  // data bytes written to the output
    bool marked = false;    // a byte among them came with a line error
  };

  // Decodes `raw` into `out`, which holds at least raw.size() bytes: the
  // data never outgrow the raw input.
  Decoded Decode(std::span<const std::uint8_t> raw, std::uint8_t* out);
  // Forgets a mark begun and not finished (the input queue was purged).
  void Reset() { state_ = State::kData; }
  // True while the first bytes of a mark wait for the rest.
  bool holding() const { return state_ != State::kData; }

 private:
  enum class State : std::uint8_t { kData, kAfterEscape, kAfterErrorMark };
  State state_ = State::kData;
};

}  // namespace kv::posix
