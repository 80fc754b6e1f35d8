/*
 * Turns single header bytes of a meter telegram into words through fixed lookups that share no
 * state. A byte outside the known codes still gets a text, so a caller can paste the result into a
 * message without checking it; for an application error that text falls back on HexByte to show
 * the code itself.
 */
#include "tools/records/frame_field_text.h"

#include <cstdio>
#include <iterator>

namespace kv::records {

std::string HexByte(std::uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

std::string ControlFieldText(std::uint8_t c) {
  // The frame count bit (0x20) and its valid bit (0x10) of a master's
  // telegram, and the access demand and data flow bits of a slave's, sit
  // beside the function code.
  switch (c & 0xCF) {
    // The mask turns both 0x53 and 0x73 into 0x43, so a send is named alike whatever its count bit
    // holds. Bit 0x80 is kept, and a byte with it set ends in the default.
    case 0x40: return "SND_NKE (a master's link reset)";
    case 0x43: return "SND_UD (a master's send)";
    case 0x4B: return "REQ_UD2 (a master's request for class 2 data)";
    case 0x4A: return "REQ_UD1 (a master's request for class 1 data)";
    case 0x08: return "RSP_UD (a meter's reply)";
    case 0x00: return "ACK";
    default: return (c & 0x40) != 0 ? "a master's telegram of unknown function"
                                    : "a meter's telegram of unknown function";
  }
}

std::string CiFieldText(std::uint8_t ci) {
  switch (ci) {
    case 0x72: return "variable data behind the 12-byte fixed header";
    case 0x7A: return "variable data behind the 4-byte short header";
    case 0x78: return "variable data without a header";
    case 0x76: return "variable data, most significant byte first";
    case 0x73: return "fixed data structure";
    case 0x70: return "application error";
    case 0x51: return "data send from the master";
    case 0x52: return "selection of a meter";
    case 0x50: return "application reset";
    default:
      if (ci >= 0xB8 && ci <= 0xBF) return "baud rate switch";
      return "unknown";
  }
}

std::string ApplicationErrorText(std::uint8_t code) {
  static constexpr const char* kErrors[] = {
      "unspecified error",        "unimplemented CI field",   "buffer too long, truncated",
      "too many records",         "premature end of record",  "more than 10 DIFEs",
      "more than 10 VIFEs",       nullptr,                    "application busy",
      "too many readouts",
  };
  // Code 7 is the null gap in the table and codes from 10 up lie behind its end, so 0x0A becomes
  // "error code 0A". The size test has to come before the lookup.
  if (code < std::size(kErrors) && kErrors[code] != nullptr) return kErrors[code];
  return "error code " + HexByte(code);
}

}  // namespace kv::records
