// The meters `kestrovalde scan` finds without --port: a line of the built-in
// simulated meters whose numbers share leading digits, so that a first scan
// shows the search splitting masks that several meters answer.
#pragma once

#include <cstdint>
#include <vector>

namespace kv::cli {

inline const std::vector<std::uint32_t> kBuiltinScanBus = {12345601, 12345602, 12345611, 12345678,
                                                           12349901};

}  // namespace kv::cli
