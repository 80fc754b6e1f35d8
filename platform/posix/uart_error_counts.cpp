#include "uart_error_counts.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace kv::posix {

bool ReadUartErrorCounts(int fd, UartErrorCounts& counts) {
  serial_icounter_struct icount{};
  if (ioctl(fd, TIOCGICOUNT, &icount) != 0) return false;
  counts.frame = static_cast<std::uint32_t>(icount.frame);
  counts.parity = static_cast<std::uint32_t>(icount.parity);
  counts.overrun = static_cast<std::uint32_t>(icount.overrun);
  counts.bufferOverrun = static_cast<std::uint32_t>(icount.buf_overrun);
  counts.breaks = static_cast<std::uint32_t>(icount.brk);
  return true;
}

DWORD CommErrorsBetween(const UartErrorCounts& before, const UartErrorCounts& after) {
  DWORD errors = 0;
  if (after.frame != before.frame) errors |= CE_FRAME;
  if (after.parity != before.parity) errors |= CE_RXPARITY;
  if (after.overrun != before.overrun) errors |= CE_OVERRUN;
  if (after.bufferOverrun != before.bufferOverrun) errors |= CE_RXOVER;
  if (after.breaks != before.breaks) errors |= CE_BREAK;
  return errors;
}

}  // namespace kv::posix
