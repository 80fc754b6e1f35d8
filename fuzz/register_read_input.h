// The input layout of the register read fuzz target, shared with the seed
// corpus generator: the state of the driver's slots, then any number of
// reads, each a raw RegisterAddress record as a host might pass it, a device
// address and which pointers are null.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "byte_stream.h"
#include "driver/host_records.h"

namespace kv::fuzz {

struct ReadCall {
  RegisterAddress address{};
  std::int32_t device = 0;
  std::uint8_t nullPointers = 0;  // bit 0: device, bit 1: address, bit 2: value
};

struct RegisterReadInput {
  std::uint32_t freshValues = 0;  // bit n: freshFlags[n], registers 0 to 23
  std::uint8_t freshDates = 0;    // bit n: dateFreshFlags[n]
  std::int32_t slotsDevice = 0;   // the meter the slots were filled from
  std::vector<ReadCall> calls;
};

inline constexpr std::size_t kReadCallBytes = sizeof(RegisterAddress) + 4 + 1;

inline RegisterReadInput ReadRegisterReadInput(std::span<const std::uint8_t> bytes) {
  ByteReader in(bytes);
  RegisterReadInput input;
  input.freshValues = in.Take<std::uint32_t>();
  input.freshDates = in.Take<std::uint8_t>();
  input.slotsDevice = in.Take<std::int32_t>();
  while (in.left() >= kReadCallBytes) {
    ReadCall call;
    const auto record = in.Bytes(sizeof call.address);
    std::memcpy(&call.address, record.data(), sizeof call.address);
    call.device = in.Take<std::int32_t>();
    call.nullPointers = in.Take<std::uint8_t>();
    input.calls.push_back(call);
  }
  return input;
}

inline std::vector<std::uint8_t> WriteRegisterReadInput(const RegisterReadInput& input) {
  ByteWriter out;
  out.Put(input.freshValues);
  out.Put(input.freshDates);
  out.Put(input.slotsDevice);
  for (const ReadCall& call : input.calls) {
    out.PutBytes({reinterpret_cast<const std::uint8_t*>(&call.address), sizeof call.address});
    out.Put(call.device);
    out.Put(call.nullPointers);
  }
  return out.bytes();
}

}  // namespace kv::fuzz
