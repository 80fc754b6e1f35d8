// DCB line settings to and from the kernel's termios2 (which carries any baud
// rate through BOTHER). Include only where <termios.h> is not included: the
// two define the same names differently.
#pragma once

#include <asm/termbits.h>

#include "line_settings_check.h"
#include "win32_api.h"

namespace kv::posix {

// Raw mode: no line editing, echo, signals or character translation; the
// modem-status lines do not hold up open or read.
void MakeRaw(termios2& t);

// True when the settings of `dcb` check received bytes and mark those with
// line errors in the input (PARMRK, decoded by marked_input.h): parity
// checking on a terminal with a wire. A pseudo-terminal carries no parity.
bool MarksLineErrors(const DCB& dcb, bool carriesFormat);

// Puts the DCB's baud rate (as its speed code where it has one), stop bits,
// flow control and (when `carriesFormat`) data bits and parity into `t`.
void ApplyLineSettings(const DCB& dcb, bool carriesFormat, termios2& t);

// Reads baud rate, stop bits and (when `carriesFormat`) data bits and parity back.
void ReadLineSettings(const termios2& t, bool carriesFormat, DCB& dcb);

}  // namespace kv::posix
