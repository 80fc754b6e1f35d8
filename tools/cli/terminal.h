// Whether the tool's standard error is a terminal that a person watches, so
// that a line may be drawn and redrawn on it (the waiting notice of `read`).
#pragma once

namespace kv::cli {

bool StandardErrorIsTerminal();

}  // namespace kv::cli
