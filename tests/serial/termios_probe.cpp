// termios2 carries custom baud rates; <asm/termbits.h> and <termios.h> cannot
// meet in one file, so this file stays apart from openpty's users.
#include "serial/termios_probe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kv::test {

namespace {

std::uint32_t RateOfCode(tcflag_t code) {
  static constexpr struct {
    tcflag_t code;
    std::uint32_t rate;
  } kCodes[] = {{B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
                {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
                {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
                {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
                {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
                {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
                {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
                {B3500000, 3500000}, {B4000000, 4000000}};
  for (const auto& c : kCodes)
    if (c.code == code) return c.rate;
  return 0;
}

}  // namespace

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
  // TCGETS is the request behind tcgetattr: no rate field, only the code.
  termios legacy{};
  ioctl(fd, TCGETS, &legacy);
  line.codedBaud = RateOfCode(legacy.c_cflag & CBAUD);
  return line;
}

}  // namespace kv::test
