// Decoding of the meter's reply to a class 2 data request (an EN 13757-2
// RSP_UD long frame carrying EN 13757-3 variable data records) into the
// meter driver's value slots.
//
// The records are not walked one by one: a fixed list of 32 patterns (a DIF,
// or the DIF, DIFE, VIF and VIFE bytes that open one expected record) is
// searched in order, each from a cursor that starts at the first record
// behind the 12-byte fixed data header and moves by the expected record's
// length whenever a record is found. Each search window ends at the first
// zero byte at or behind the cursor.
#pragma once

#include <cstdint>
#include <span>

#include "mbus/meter_slots.h"

namespace kv {

// Decodes `reply` into `slots`: every record found stores its value (with its
// unit factor) and sets its fresh flag; the slots of records not found keep
// their state. Returns 1 when the reply holds a telegram start (the first
// 0x68 before the first zero byte), 0 when not. When the reply holds a
// complete long frame from the start on, its checksum and stop byte are
// checked first, and a wrong one returns 0 as well; a reply cut short of its
// frame's end is decoded as far as it goes. With 0 nothing changes. Reads no
// byte outside `reply`, allocates nothing, throws nothing.
int DecodeTelegram(std::span<const std::uint8_t> reply, MeterSlots& slots);

}  // namespace kv
