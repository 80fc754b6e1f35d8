// A diagnostic interface of the meter object: where a log of the telegrams a
// driver sends and receives attaches, per object. Hosts never ask for it; the
// command-line tool does for --trace.
#pragma once

#include <cstdint>

#include "com_api.h"

namespace kv {

// Called with the label ("Select Send", "Read Receive", ...) and the bytes of
// each telegram, on the caller's thread, during ReadRegister.
using TraceSink = void (*)(void* context, const char* label, const std::uint8_t* bytes,
                           std::int32_t count);

// {8C0A4F3E-5B21-4D7A-9E46-2F1B7C3D9A58}
inline constexpr IID IID_IFrameTrace = {
    0x8C0A4F3E, 0x5B21, 0x4D7A, {0x9E, 0x46, 0x2F, 0x1B, 0x7C, 0x3D, 0x9A, 0x58}};

struct IFrameTrace : IUnknown {
  // A null sink detaches the log.
  virtual HRESULT STDMETHODCALLTYPE SetTraceSink(TraceSink sink, void* context) = 0;

 protected:
  ~IFrameTrace() = default;
};

}  // namespace kv
