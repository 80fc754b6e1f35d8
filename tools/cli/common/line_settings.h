// The host's port record for the line options of `kestrovalde read`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/host_records.h"
#include "tools/cli/common/line_options.h"

namespace kv::cli {

// The record for the options' baud rate, parity, RTS mode and reply time-out,
// with 8 data bits and one stop bit. comIndex is left 0: the port is named
// apart (ComIndexForPort), so that one record can serve every meter on it.
// None, with the argument error in *error, for a baud rate outside the
// host's table, a parity it has no name for (in any case: "EVEN" is even) or
// a time-out outside 0 to kMaxReplyTimeoutMs; the baud rate is checked first.
// Without a time-out the record has the standard's (ReplyTimeoutMs).
std::optional<PortConfig> PortConfigFromOptions(const LineOptions& options, std::string* error);

// EN 13757-2's longest response time of a meter, 330 bit times + 50 ms, at
// `baud`, rounded up to 10 ms (the driver waits in steps of 10 ms): 190 ms
// at 2400 baud, 1150 ms at 300.
std::int32_t StandardReplyTimeoutMs(std::int32_t baud);

// The options' time-out, or the standard's at their baud rate.
std::int32_t ReplyTimeoutMs(const LineOptions& options);

// "--baud: 12345 is not a rate of the host's table: 110, 300, ..., 256000".
std::string BaudRefusal(std::int64_t baud);

// "2400 baud, 8 data bits, even parity, 1 stop bit", for messages.
std::string LineSettingsText(const LineOptions& options);

}  // namespace kv::cli
