// A diagnostic interface of the meter object: the serial line under its
// driver, for tools that talk to meters the driver does not address itself
// (`kestrovalde scan` finds the meters on a line through it). Hosts never ask
// for it. The port is the one OpenDevice opened or adopted, with the line
// settings the host record gave, so a tool reaches the line through the
// library's own port and platform layer and needs no copy of them.
#pragma once

#include <cstdint>

#include "com_api.h"

namespace kv {

// {4FF07EBD-ED4B-40F6-B0C2-7BD00AEF60C4}
inline constexpr IID IID_ILineAccess = {
    0x4FF07EBD, 0xED4B, 0x40F6, {0xB0, 0xC2, 0x7B, 0xD0, 0x0A, 0xEF, 0x60, 0xC4}};

struct ILineAccess : IUnknown {
  // Discards what is waiting on the line, sends the `length` request bytes
  // and gathers every byte that arrives until `listenMs` after the request
  // has left, and beyond that for as long as bytes keep coming (the line
  // quiet for three character times at the least ends it). At most
  // `capacity` bytes are kept; an exact copy of the request at their head
  // (a converter's local echo) is dropped and takes none of that room.
  // S_OK with the count in *received (0 when
  // nothing came) and the Win32 line errors (CE_RXPARITY, CE_FRAME, ...)
  // seen meanwhile in *lineErrors; E_POINTER for a null pointer;
  // E_INVALIDARG for a length or capacity below 1; E_FAIL when the port
  // failed, with its Win32 error in PortError.
  virtual HRESULT STDMETHODCALLTYPE Exchange(const std::uint8_t* request, std::int32_t length,
                                             std::uint32_t listenMs, std::uint8_t* reply,
                                             std::int32_t capacity, std::int32_t* received,
                                             std::uint32_t* lineErrors) = 0;
  // The port's last Win32 error (0 for none): why OpenDevice or Exchange failed.
  virtual std::uint32_t STDMETHODCALLTYPE PortError() = 0;

 protected:
  ~ILineAccess() = default;
};

}  // namespace kv
