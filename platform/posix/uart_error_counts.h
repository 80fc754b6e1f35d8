// The error counts a UART driver keeps (TIOCGICOUNT), and the ClearCommError
// line errors they stand for. Many serial drivers keep them, USB adapters'
// included; a pseudo-terminal keeps none.
#pragma once

#include <cstdint>

#include "win32_api.h"

namespace kv::posix {

struct UartErrorCounts {
  std::uint32_t frame = 0;
  std::uint32_t parity = 0;
  std::uint32_t overrun = 0;        // the UART's receiver overran
  std::uint32_t bufferOverrun = 0;  // the kernel's input buffer was full
  std::uint32_t breaks = 0;
};

// False when the terminal's driver keeps no counts.
bool ReadUartErrorCounts(int fd, UartErrorCounts& counts);

// The CE_ bits of the errors counted from `before` to `after` (the counts
// wrap): CE_FRAME, CE_RXPARITY, CE_OVERRUN, CE_RXOVER and CE_BREAK.
DWORD CommErrorsBetween(const UartErrorCounts& before, const UartErrorCounts& after);

}  // namespace kv::posix
