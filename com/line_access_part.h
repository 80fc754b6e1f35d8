// The line access of one CMBus (driver/line_access.h), for diagnostic tools:
// exchanges on the port its driver opened. It shares the object's reference
// count, as every interface of a CMBus does.
#pragma once

#include <cstdint>

#include "com/owned_part.h"
#include "driver/line_access.h"

namespace kv {

class CMBus;

class LineAccessPart final : public OwnedPart<ILineAccess, CMBus> {
 public:
  using OwnedPart::OwnedPart;
  HRESULT STDMETHODCALLTYPE Exchange(const std::uint8_t* request, std::int32_t length,
                                     std::uint32_t listenMs, std::uint8_t* reply,
                                     std::int32_t capacity, std::int32_t* received,
                                     std::uint32_t* lineErrors) override;
  std::uint32_t STDMETHODCALLTYPE PortError() override;
};

}  // namespace kv
