// The lines of `read --trace`: each telegram with the milliseconds since the
// tool started, its label, its byte count and its bytes; "(no reply)" for an
// exchange that gathered nothing; and behind a reply to the class 2 data
// request a verdict, checksum and identification number:
//   [   132 ms] Read Receive   (217 bytes) 68 D3 D3 68 ... 16 (checksum right, meter 12345678)
// `kestrovalde decode -` reads such lines back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kv::cli {

// `selected`: the meter's identification number (BCD) for a "Read Receive"
// line, which then gets its verdict; none for every other line.
std::string TraceLine(std::chrono::milliseconds sinceStart, const char* label,
                      std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> selected);

// "checksum right, meter 12345678", "checksum wrong", "cut short: 108 of 217
// bytes", ...: what CheckReplyFrame finds in a reply.
std::string ReplyVerdict(std::span<const std::uint8_t> reply, std::uint32_t selected);

}  // namespace kv::cli
