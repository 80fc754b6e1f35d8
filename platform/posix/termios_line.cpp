#include "termios_line.h"

namespace kv::posix {

namespace {

// The termios speed code of a standard rate, or BOTHER for any other. A UART
// driver turns BOTHER with a standard rate back into its code as it takes the
// settings (tty_termios_encode_baud_rate); a pseudo-terminal keeps what it is
// given. Readers that know only the codes (stty, tcgetattr and cfgetospeed of
// the C library) would then find BOTHER, no rate they know, and stty shows it
// as "speed 0 baud". So the code is written wherever there is one.
tcflag_t SpeedCode(DWORD baud) {
  static constexpr struct {
    DWORD rate;
    tcflag_t code;
  } kCodes[] = {{50, B50},           {75, B75},           {110, B110},         {134, B134},
                {150, B150},         {200, B200},         {300, B300},         {600, B600},
                {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
                {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
                {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
                {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
                {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
                {3500000, B3500000}, {4000000, B4000000}};
  for (const auto& c : kCodes)
    if (c.rate == baud) return c.code;
  return BOTHER;
}

}  // namespace

void MakeRaw(termios2& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | IUCLC | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

bool MarksLineErrors(const DCB& dcb, bool carriesFormat) {
  return carriesFormat && dcb.fParity && dcb.Parity != NOPARITY;
}

void ApplyLineSettings(const DCB& dcb, bool carriesFormat, termios2& t) {
  // The rate fields carry any rate (BOTHER); the kernel fills them from the
  // code when there is one.
  const tcflag_t code = SpeedCode(dcb.BaudRate);
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= code | (code << IBSHIFT);
  t.c_ispeed = dcb.BaudRate;
  t.c_ospeed = dcb.BaudRate;

  if (dcb.StopBits == TWOSTOPBITS)
    t.c_cflag |= CSTOPB;
  else
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);

  if (carriesFormat) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR);
    t.c_cflag |= kSizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
      case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
      case EVENPARITY: t.c_cflag |= PARENB; break;
      case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
      case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
  }
  // Received bytes are checked where a wire carries parity; a byte with a
  // parity or framing error is then marked in the input (0xFF 0x00 byte,
  // a real 0xFF doubled), as ClearCommError reports it on Windows, rather
  // than dropped (IGNPAR) or passed as if sound.
  t.c_iflag &= ~static_cast<tcflag_t>(INPCK | PARMRK | IGNPAR);
  if (MarksLineErrors(dcb, carriesFormat)) t.c_iflag |= INPCK | PARMRK;

  const bool hardwareFlow = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  if (hardwareFlow)
    t.c_cflag |= CRTSCTS;
  else
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  if (dcb.fOutX) t.c_iflag |= IXON;
  if (dcb.fInX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
}

void ReadLineSettings(const termios2& t, bool carriesFormat, DCB& dcb) {
  dcb.BaudRate = t.c_ospeed;
  dcb.StopBits = (t.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
  if (!carriesFormat) return;
  switch (t.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
  }
  if ((t.c_cflag & PARENB) == 0)
    dcb.Parity = NOPARITY;
  else if ((t.c_cflag & CMSPAR) != 0)
    dcb.Parity = (t.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
  else
    dcb.Parity = (t.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
}

}  // namespace kv::posix
