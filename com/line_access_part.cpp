#include "com/line_access_part.h"

#include <algorithm>

#include "com/mbus_object.h"
#include "serial/com_port.h"

namespace kv {

HRESULT STDMETHODCALLTYPE LineAccessPart::Exchange(const std::uint8_t* request, std::int32_t length,
                                                   std::uint32_t listenMs, std::uint8_t* reply,
                                                   std::int32_t capacity, std::int32_t* received,
                                                   std::uint32_t* lineErrors) {
  if (request == nullptr || reply == nullptr || received == nullptr || lineErrors == nullptr) {
    return E_POINTER;
  }
  *received = 0;
  *lineErrors = 0;
  if (length < 1 || capacity < 1) return E_INVALIDARG;
  ExchangeBuffer buffer(request, request + length);
  if (!owner().driverPart.ExchangeListening(buffer, listenMs, static_cast<std::uint32_t>(capacity), lineErrors)) {
    return E_FAIL;
  }
  const std::int32_t count = std::min(LengthOf(buffer), capacity);
  std::copy_n(buffer.begin(), count, reply);
  *received = count;
  return S_OK;
}

std::uint32_t STDMETHODCALLTYPE LineAccessPart::PortError() {
  const CComPort* port = owner().driverPart.port();
  return port ? port->lastError() : 0;
}

}  // namespace kv
