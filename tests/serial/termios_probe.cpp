// termios2 carries custom baud rates; <asm/termbits.h> and <termios.h> cannot
// meet in one file, so this file stays apart from openpty's users.
#include "serial/termios_probe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kv::test {

TerminalLine ProbeTerminal(int fd) {
  termios2 t{};
  ioctl(fd, TCGETS2, &t);
  TerminalLine line{};
  line.baud = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
  }
  line.parity = (t.c_cflag & PARENB) != 0;
  line.twoStopBits = (t.c_cflag & CSTOPB) != 0;
  line.raw = (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0;
  return line;
}

}  // namespace kv::test
