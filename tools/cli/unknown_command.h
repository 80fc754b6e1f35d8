// The refusal of a command line that names no command the tool has:
// "kestrovalde: no command "rea" (did you mean read?); the commands are
// decode, info, read, ...", rather than CLI11's "A subcommand is required".
#pragma once

#include <string>
#include <vector>

namespace kv::cli {

// `given`: the words of the command line that CLI11 could not place (its
// remaining arguments), `commands` the tool's commands. With nothing given,
// or an option in front of any command, the text asks for a command.
std::string UnknownCommandText(const std::vector<std::string>& given,
                               const std::vector<std::string>& commands);

}  // namespace kv::cli
