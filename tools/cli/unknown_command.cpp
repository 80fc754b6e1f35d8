/*
 * Builds the message for a command line whose first word is not a command. UnknownCommandText
 * tells three cases apart: no word, an option, and a wrong word, for which Likely looks for a near
 * match by prefix or by EditDistance. Each message ends with the sorted list of commands.
 */
#include "tools/cli/unknown_command.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kv::cli {

namespace {

std::string Lower(const std::string& text) {
  std::string lower = text;
  // std::tolower is undefined for negative values other than EOF, hence the cast for bytes above
  // 7F.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Edits (insert, delete, replace) from one word to the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the distance table is enough: row[j] is the distance from the part of a read so far
  // to the first j characters of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, since the next column needs it as its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command the word is most likely a slip for: one it starts, or one
// within two edits.
std::optional<std::string> Likely(const std::string& word,
                                  const std::vector<std::string>& commands) {
  const std::string lower = Lower(word);
  std::optional<std::string> best;
  // One more than the two edits allowed. "raed" for "read" has distance 2, as a swap counts as two
  // replacements, and still passes.
  std::size_t bestDistance = 3;
  for (const std::string& command : commands) {
    // A prefix wins at once, even over a closer match found earlier. An empty word would match the
    // first command, but the caller has already returned for it.
    if (command.rfind(lower, 0) == 0) return command;
    const std::size_t distance = EditDistance(lower, command);
    // On a tie the earlier command stays, which is the alphabetically first one because the caller
    // passes a sorted list.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = command;
    }
  }
  return best;
}

}  // namespace

std::string UnknownCommandText(const std::vector<std::string>& given,
                               const std::vector<std::string>& commands) {
  std::vector<std::string> sorted = commands;
  std::sort(sorted.begin(), sorted.end());
  std::string list;
  for (const std::string& command : sorted) list += (list.empty() ? "" : ", ") + command;
  // Must come before the look at the first character below, which needs a word that isn't empty.
  if (given.empty() || given.front().empty()) return "a command is required: " + list;
  if (given.front()[0] == '-') {
    return given.front() +
           " is no option of kestrovalde itself (--help and --version are); a command is "
           "required: " +
           list;
  }
  std::string text = "no command \"" + given.front() + "\"";
  if (const std::optional<std::string> likely = Likely(given.front(), sorted)) {
    text += " (did you mean " + *likely + "?)";
  }
  return text + "; the commands are " + list;
}

}  // namespace kv::cli
