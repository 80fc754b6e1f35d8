#include "tools/cli/decode/telegram_input.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

#include "mbus/link_layer.h"

namespace kv::cli {

namespace {

// How much of the input a message quotes: enough to find the place, never a
// whole pasted megabyte.
constexpr std::size_t kQuotedCharacters = 12;

// The labels of the driver's telegram trace, which `read --trace` prints.
constexpr std::string_view kTraceLabels[] = {"select send", "select receive", "list send",
                                             "list receive", "read send",      "read receive"};
constexpr std::string_view kReplyLabel = "read receive";
// The further telegrams of a readout, which `read --all-telegrams` asks for itself.
constexpr std::string_view kToolReplyLabel = "tool read receive";

bool IsReplyLabel(const std::string& lowered) { return lowered == kReplyLabel || lowered == kToolReplyLabel; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool IsSeparator(char c) { return c == ',' || c == ';' || c == ':'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The first few characters of `text` in quotes, bytes outside printable
// ASCII as \xNN, and "…" when there is more.
std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  const std::size_t shown = std::min(text.size(), kQuotedCharacters);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      quoted += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      quoted += escaped;
    }
  }
  if (shown < text.size()) quoted += "\u2026";
  return quoted + "\"";
}

// The text without a byte-order mark: UTF-8's is dropped; UTF-16 (as
// Windows shells write redirected output) becomes ASCII, other characters '?'.
std::string WithoutByteOrderMark(const std::string& text) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return text.substr(3);
  const bool little = text.rfind("\xFF\xFE", 0) == 0;
  const bool big = text.rfind("\xFE\xFF", 0) == 0;
  if (!little && !big) return text;
  std::string narrow;
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    const auto first = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const unsigned unit = little ? (first | second << 8) : (first << 8 | second);
    narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return narrow;
}

struct Line {
  const InputText* input = nullptr;
  std::size_t number = 0;  // from 1
  bool numbered = false;   // its input has more lines than this one
  std::string text;
};

std::vector<Line> SplitLines(const InputText& input, const std::string& text) {
  std::vector<Line> lines;
  std::string current;
  std::size_t number = 1;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (end || text[i] == '\n' || text[i] == '\r') {
      lines.push_back({&input, number++, false, current});
      current.clear();
      if (!end && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += text[i];
    }
  }
  // A final line break ends the last line rather than starting an empty one.
  if (lines.size() > 1 && lines.back().text.empty()) lines.pop_back();
  for (Line& line : lines) line.numbered = lines.size() > 1;
  return lines;
}

// "standard input, line 3, column 7" for the byte at `at` of the line.
std::string Where(const Line& line, std::size_t at) {
  const std::size_t column =
      1 + static_cast<std::size_t>(std::count_if(line.text.begin(), line.text.begin() + static_cast<std::ptrdiff_t>(at),
                                                 [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  std::string where = line.input->source;
  if (line.numbered) where += ", line " + std::to_string(line.number);
  return where + ", column " + std::to_string(column);
}

struct ByteError {
  std::size_t at = 0;  // in the line
  std::string message;
};

// One hex token: "68", "681F1F68", "0x68". Appends its bytes.
std::optional<ByteError> ParseToken(std::string_view token, std::size_t at, std::vector<std::uint8_t>& bytes) {
  if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    const std::string_view digits = token.substr(2);
    if (digits.empty() || digits.size() > 2 || HexDigit(digits[0]) < 0 ||
        (digits.size() == 2 && HexDigit(digits[1]) < 0)) {
      return ByteError{at, Quote(token) + " is not a hex byte (0x and one or two hex digits)"};
    }
    bytes.push_back(static_cast<std::uint8_t>(digits.size() == 1 ? HexDigit(digits[0])
                                                                 : HexDigit(digits[0]) << 4 | HexDigit(digits[1])));
    return std::nullopt;
  }
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (HexDigit(token[i]) < 0) {
      return ByteError{at + i, Quote(token.substr(i, 1)) + " is not a hex digit, in " + Quote(token)};
    }
  }
  if (token.size() % 2 != 0) {
    return ByteError{at, "odd number of hex digits (" + std::to_string(token.size()) + ") in " + Quote(token)};
  }
  for (std::size_t i = 0; i < token.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(HexDigit(token[i]) << 4 | HexDigit(token[i + 1])));
  }
  return std::nullopt;
}

// A word of a line: blank-separated, or a group in parentheses or brackets.
struct Word {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool group = false;
};

std::vector<Word> Words(const std::string& text, std::size_t from) {
  std::vector<Word> words;
  std::size_t i = from;
  while (i < text.size()) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    Word word{i, i, false};
    if (text[i] == '(' || text[i] == '[') {
      const std::size_t close = text.find(text[i] == '(' ? ')' : ']', i);
      word.end = close == std::string::npos ? text.size() : close + 1;
      word.group = true;
    } else {
      while (i < text.size() && !IsBlank(text[i])) ++i;
      word.end = i;
    }
    i = word.end;
    words.push_back(word);
  }
  return words;
}

std::string_view TextOf(const std::string& text, const Word& word) {
  return std::string_view(text).substr(word.begin, word.end - word.begin);
}

// The bytes of one word: tokens separated by commas, colons or semicolons.
std::optional<ByteError> ParseWord(const std::string& text, const Word& word, std::vector<std::uint8_t>& bytes) {
  if (word.group) return ByteError{word.begin, Quote(TextOf(text, word)) + " is not a hex byte"};
  std::size_t i = word.begin;
  while (i < word.end) {
    if (IsSeparator(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < word.end && !IsSeparator(text[end])) ++end;
    if (auto error = ParseToken(std::string_view(text).substr(i, end - i), i, bytes)) return error;
    i = end;
  }
  return std::nullopt;
}

bool IsByteWord(const std::string& text, const Word& word) {
  std::vector<std::uint8_t> scratch;
  return !ParseWord(text, word, scratch);
}

// Text behind a labelled line's bytes that is a remark, not more bytes: a
// group, or a word starting with a dash, bar or hash ("— checksum right").
bool IsRemark(const std::string& text, const Word& word) {
  if (word.group) return true;
  const std::string_view first = TextOf(text, word);
  return first[0] == '-' || first[0] == '|' || first[0] == '#' || first.rfind("\u2014", 0) == 0 ||
         first.rfind("\u2013", 0) == 0;
}

struct ParsedLine {
  enum class Kind { kEmpty, kPlain, kFrame, kText };
  Kind kind = Kind::kEmpty;
  std::string label;  // kFrame: the label without groups, stamps and colon
  bool traceLabel = false;
  std::vector<std::uint8_t> bytes;
  std::optional<std::size_t> announced;  // "(217 bytes)"
  // kPlain: the fatal error; kText: why the line was no frame.
  std::optional<std::string> error;
};

// Skips a time stamp at the line's start: "[123 ms]", "[10:00:00]", "123 ms".
std::size_t SkipTimeStamp(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '[') {
    const std::size_t close = text.find(']', i);
    return close == std::string::npos ? i : close + 1;
  }
  std::size_t digits = i;
  while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.')) {
    ++digits;
  }
  if (digits == i) return i;
  std::size_t unit = digits;
  while (unit < text.size() && IsBlank(text[unit])) ++unit;
  if (text.compare(unit, 2, "ms") == 0 && (unit + 2 == text.size() || IsBlank(text[unit + 2]))) return unit + 2;
  return i;
}

// A group that counts the line's bytes: "(217 bytes)", "(1 byte)", "(217)".
std::optional<std::size_t> ByteCount(std::string_view group) {
  if (group.size() < 3 || group.front() != '(' || group.back() != ')') return std::nullopt;
  std::string inner = Lower(group.substr(1, group.size() - 2));
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < inner.size() && IsBlank(inner[i])) ++i;
  const std::size_t first = i;
  while (i < inner.size() && std::isdigit(static_cast<unsigned char>(inner[i]))) count = count * 10 + (inner[i++] - '0');
  if (i == first || i - first > 6) return std::nullopt;
  while (i < inner.size() && IsBlank(inner[i])) ++i;
  const std::string_view rest = std::string_view(inner).substr(i);
  if (rest.empty() || rest == "bytes" || rest == "byte") return count;
  return std::nullopt;
}

std::string LabelOf(const std::string& text, const std::vector<Word>& words, std::size_t count,
                    std::optional<std::size_t>& announced) {
  std::string label;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view word = TextOf(text, words[k]);
    if (words[k].group) {
      if (const auto bytes = ByteCount(word)) announced = bytes;
      continue;
    }
    if (!label.empty()) label += ' ';
    label += word;
  }
  while (!label.empty() && label.back() == ':') label.pop_back();
  return label;
}

bool IsTraceLabel(const std::string& label) {
  const std::string lower = Lower(label);
  return std::find(std::begin(kTraceLabels), std::end(kTraceLabels), lower) != std::end(kTraceLabels);
}

// The bytes of words[from, ...): byte words up to the end of the line or up
// to a remark.
std::optional<ByteError> ParseByteRun(const std::string& text, const std::vector<Word>& words, std::size_t from,
                                      bool remarksAllowed, std::vector<std::uint8_t>& bytes) {
  for (std::size_t k = from; k < words.size(); ++k) {
    if (remarksAllowed && k > from && IsRemark(text, words[k])) break;
    if (auto error = ParseWord(text, words[k], bytes)) return error;
  }
  return std::nullopt;
}

// The line with the brackets of a pasted list ("[68, D3, ...]", "[0x68,"
// opening a list that goes on below, "0x16]" closing it) turned into
// blanks, when all between them is bytes; else the line as it is.
std::string WithoutListBrackets(const std::string& text) {
  const std::size_t open = text.find_first_not_of(" \t");
  std::size_t close = text.find_last_not_of(" \t,;");
  if (open == std::string::npos) return text;
  const bool opens = text[open] == '[';
  const bool closes = text[close] == ']';
  if (!opens && !closes) return text;
  std::string inner = text;
  if (opens) inner[open] = ' ';
  if (closes) inner[close] = ' ';
  if (inner.find_first_of("[]") != std::string::npos) return text;
  // A list holds commas; a time stamp ("[10:30:01]") none, and is no list
  // unless all in it is bytes.
  if (opens && inner.find(',') != std::string::npos) return inner;
  const std::vector<Word> words = Words(inner, 0);
  if (words.empty()) return text;
  for (const Word& word : words) {
    if (!IsByteWord(inner, word)) return text;
  }
  return inner;
}

// One escape of a Python bytes literal from text[at] on (at the backslash):
// its byte, and `at` moved behind it.
std::optional<ByteError> ParseEscape(const std::string& text, std::size_t& at, std::vector<std::uint8_t>& bytes) {
  const std::size_t start = at;
  if (at + 1 >= text.size()) return ByteError{start, "a backslash ends the line"};
  const char kind = text[at + 1];
  if (kind == 'x') {
    if (at + 3 >= text.size() || HexDigit(text[at + 2]) < 0 || HexDigit(text[at + 3]) < 0) {
      return ByteError{start, Quote(std::string_view(text).substr(start + 1, 3)) +
                                  " behind a backslash is not a \\x escape (x and two hex digits)"};
    }
    bytes.push_back(static_cast<std::uint8_t>(HexDigit(text[at + 2]) << 4 | HexDigit(text[at + 3])));
    at += 4;
    return std::nullopt;
  }
  if (kind >= '0' && kind <= '7') {
    unsigned value = 0;
    std::size_t i = at + 1;
    while (i < text.size() && i < at + 4 && text[i] >= '0' && text[i] <= '7') value = value * 8 + static_cast<unsigned>(text[i++] - '0');
    if (value > 0xFF) {
      return ByteError{start, Quote(std::string_view(text).substr(start + 1, i - start - 1)) +
                                  " behind a backslash is an octal escape above 377"};
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
    at = i;
    return std::nullopt;
  }
  static constexpr std::pair<char, std::uint8_t> kSimple[] = {
      {'\\', 0x5C}, {'\'', 0x27}, {'"', 0x22}, {'n', 0x0A}, {'r', 0x0D}, {'t', 0x09},
      {'a', 0x07},  {'b', 0x08},  {'f', 0x0C}, {'v', 0x0B}};
  for (const auto& [letter, byte] : kSimple) {
    if (kind == letter) {
      bytes.push_back(byte);
      at += 2;
      return std::nullopt;
    }
  }
  return ByteError{start, Quote(std::string_view(text).substr(start + 1, 1)) +
                              " behind a backslash is no escape of a bytes literal"};
}

// A line of Python bytes literals (b'h\xd3\xd3h...', as repr() prints them,
// also in parentheses or joined by +) or of bare \x escapes ("\x68\xd3");
// none when the line holds neither a backslash nor a b'...' literal, or
// other text than these.
std::optional<ParsedLine> ParseEscapedLine(const Line& line) {
  const std::string& text = line.text;
  if (text.find('\\') == std::string::npos && text.find("b'") == std::string::npos &&
      text.find("b\"") == std::string::npos) {
    return std::nullopt;
  }
  ParsedLine parsed;
  parsed.kind = ParsedLine::Kind::kPlain;
  const auto fail = [&](const ByteError& error) {
    parsed.bytes.clear();
    parsed.error = Where(line, error.at) + ": " + error.message;
    return parsed;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (IsBlank(c) || c == '(' || c == ')' || c == '+' || c == ',') {
      ++at;
    } else if (c == '\\') {
      while (at < text.size() && text[at] == '\\') {
        if (auto error = ParseEscape(text, at, parsed.bytes)) return fail(*error);
      }
    } else if (c == '\'' || c == '"' ||
               ((c == 'b' || c == 'B') && at + 1 < text.size() && (text[at + 1] == '\'' || text[at + 1] == '"'))) {
      const std::size_t open = c == '\'' || c == '"' ? at : at + 1;
      const char quote = text[open];
      at = open + 1;
      while (true) {
        if (at >= text.size()) return fail({open, "the bytes literal opened here is not closed"});
        const char inner = text[at];
        if (inner == quote) break;
        if (inner == '\\') {
          if (auto error = ParseEscape(text, at, parsed.bytes)) return fail(*error);
        } else if (static_cast<unsigned char>(inner) >= 0x20 && static_cast<unsigned char>(inner) < 0x7F) {
          parsed.bytes.push_back(static_cast<std::uint8_t>(inner));
          ++at;
        } else {
          return fail({at, Quote(std::string_view(text).substr(at, 1)) + " cannot stand in a bytes literal"});
        }
      }
      ++at;
    } else {
      return std::nullopt;
    }
  }
  return parsed;
}

ParsedLine ParseLine(const Line& original) {
  if (std::optional<ParsedLine> escaped = ParseEscapedLine(original)) return *escaped;
  const Line line{original.input, original.number, original.numbered, WithoutListBrackets(original.text)};
  ParsedLine parsed;
  const std::string& text = line.text;
  const std::vector<Word> words = Words(text, SkipTimeStamp(text));
  if (words.empty()) return parsed;

  // A line that starts like bytes is bytes, all of it.
  const std::string_view first = TextOf(text, words[0]);
  if (!words[0].group && (!IsLetter(first[0]) || IsByteWord(text, words[0]))) {
    parsed.kind = ParsedLine::Kind::kPlain;
    if (auto error = ParseByteRun(text, words, 0, false, parsed.bytes)) {
      parsed.error = Where(line, error->at) + ": " + error->message;
    }
    return parsed;
  }

  // A label, then bytes: they start at the first word that follows a word
  // of the label (a colon-terminated one, a group or another non-byte word)
  // from which on the line holds bytes.
  std::optional<ByteError> labelledError;  // behind a traced label or a colon
  for (std::size_t k = 1; k < words.size(); ++k) {
    if (words[k].group) continue;
    const std::string_view previous = TextOf(text, words[k - 1]);
    const bool colon = !words[k - 1].group && previous.back() == ':';
    if (!words[k - 1].group && !colon && IsByteWord(text, words[k - 1])) continue;
    std::optional<std::size_t> announced;
    const std::string label = LabelOf(text, words, k, announced);
    std::vector<std::uint8_t> bytes;
    if (auto error = ParseByteRun(text, words, k, true, bytes)) {
      if (IsTraceLabel(label)) {
        // A traced telegram with bad bytes is refused, not passed over.
        parsed.kind = ParsedLine::Kind::kFrame;
        parsed.label = label;
        parsed.traceLabel = true;
        parsed.error = Where(line, error->at) + ": " + error->message;
        return parsed;
      }
      if (colon && !labelledError) labelledError = error;
      continue;
    }
    parsed.kind = ParsedLine::Kind::kFrame;
    parsed.label = label;
    parsed.traceLabel = IsTraceLabel(label);
    parsed.announced = announced;
    parsed.bytes = std::move(bytes);
    return parsed;
  }

  // No bytes: a traced telegram without any ("(no reply)"), or other text.
  std::optional<std::size_t> announced;
  const std::string label = LabelOf(text, words, words.size(), announced);
  if (IsTraceLabel(label)) {
    parsed.kind = ParsedLine::Kind::kFrame;
    parsed.label = label;
    parsed.traceLabel = true;
    parsed.announced = announced;
    return parsed;
  }
  parsed.kind = ParsedLine::Kind::kText;
  if (labelledError) parsed.error = Where(line, labelledError->at) + ": " + labelledError->message;
  return parsed;
}

// What is wrong with a line read as nothing but hex bytes.
std::string PlainLineError(const Line& line) {
  std::vector<std::uint8_t> scratch;
  const auto error = ParseByteRun(line.text, Words(line.text, 0), 0, false, scratch);
  return error ? Where(line, error->at) + ": " + error->message : std::string();
}

std::string Origin(const Line& line, const ParsedLine& parsed) {
  std::string origin = line.input->source;
  if (line.numbered) origin += ", line " + std::to_string(line.number);
  return origin + " (" + parsed.label + ")";
}

// The frames a log's replies are: every traced "Read Receive" that holds
// bytes (none when no such line holds any); without such lines every
// labelled long frame from a receiving side, else every labelled long frame,
// else the only labelled frame.
std::vector<std::size_t> PickFrames(const std::vector<ParsedLine>& parsed, const std::vector<std::size_t>& frames) {
  const auto every = [&](auto&& fits) {
    std::vector<std::size_t> picked;
    for (std::size_t f : frames) {
      if (fits(parsed[f])) picked.push_back(f);
    }
    return picked;
  };
  const auto longFrame = [](const ParsedLine& p) { return !p.bytes.empty() && p.bytes[0] == kLongFrameStart; };
  const auto reply = [](const ParsedLine& p) { return IsReplyLabel(Lower(p.label)); };
  // A trace's replies are its Read Receive lines, or there are none.
  if (std::any_of(frames.begin(), frames.end(), [&](std::size_t f) { return reply(parsed[f]); })) {
    return every([&](const ParsedLine& p) { return reply(p) && !p.bytes.empty(); });
  }
  std::vector<std::size_t> picked = every([&](const ParsedLine& p) {
    return longFrame(p) && !p.traceLabel && Lower(p.label).find("rec") != std::string::npos;
  });
  if (!picked.empty()) return picked;
  picked = every(longFrame);
  if (!picked.empty()) return picked;
  picked = every([](const ParsedLine& p) { return !p.bytes.empty(); });
  return picked.size() == 1 ? picked : std::vector<std::size_t>{};
}

// Plain hex that is two or more long frames one behind the other (with
// acknowledgements and short frames between them, as a dump of a whole
// exchange holds them) gives each long frame; any other bytes are one
// telegram as they stand.
std::vector<std::vector<std::uint8_t>> SplitTelegrams(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::vector<std::uint8_t>> longFrames;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    if (bytes[at] == kAcknowledgement) {
      ++at;
    } else if (bytes[at] == kShortFrameStart && left >= kShortFrameBytes &&
               bytes[at + kShortFrameBytes - 1] == kFrameStop) {
      at += kShortFrameBytes;
    } else if (bytes[at] == kLongFrameStart && left >= kFrameOverhead && bytes[at + 1] == bytes[at + 2] &&
               bytes[at + 3] == kLongFrameStart && left >= bytes[at + 1] + kFrameOverhead &&
               bytes[at + bytes[at + 1] + kFrameOverhead - 1] == kFrameStop) {
      const std::size_t size = bytes[at + 1] + kFrameOverhead;
      longFrames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
      at += size;
    } else {
      return {bytes};
    }
  }
  if (longFrames.size() < 2) return {bytes};
  return longFrames;
}

}  // namespace

TelegramInput ReadTelegramInput(const std::vector<InputText>& inputs) {
  TelegramInput result;
  std::vector<Line> lines;
  for (const InputText& input : inputs) {
    std::vector<Line> more = SplitLines(input, WithoutByteOrderMark(input.text));
    lines.insert(lines.end(), more.begin(), more.end());
  }

  std::vector<ParsedLine> parsed;
  std::vector<std::size_t> frames;
  std::vector<std::uint8_t> plain;
  // The first line that is neither bytes nor a labelled frame: refused in
  // plain hex, passed over in a log (XML and messages around its dumps).
  std::optional<std::string> plainError;
  // The labelled frame that the line above belongs to: hex lines right below
  // it continue it (a long trace line that a terminal wrapped).
  std::optional<std::size_t> openFrame;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ParsedLine line = ParseLine(lines[i]);
    if (line.kind == ParsedLine::Kind::kPlain && line.error) {
      if (!plainError) plainError = line.error;
      line.kind = ParsedLine::Kind::kText;
    }
    if (line.kind == ParsedLine::Kind::kPlain && openFrame && lines[*openFrame].input == lines[i].input) {
      parsed[*openFrame].bytes.insert(parsed[*openFrame].bytes.end(), line.bytes.begin(), line.bytes.end());
      parsed.emplace_back();  // keeps parsed[i] beside lines[i]
      continue;
    }
    openFrame.reset();
    if (line.kind == ParsedLine::Kind::kFrame) {
      frames.push_back(i);
      openFrame = i;
    }
    if (line.kind == ParsedLine::Kind::kPlain) plain.insert(plain.end(), line.bytes.begin(), line.bytes.end());
    // A traced telegram with bad bytes is refused, not passed over.
    if (line.kind == ParsedLine::Kind::kFrame && line.error) {
      result.error = *line.error;
      return result;
    }
    parsed.push_back(std::move(line));
  }

  if (frames.empty()) {
    if (plainError) {
      result.error = *plainError;
      return result;
    }
    // Plain hex: a line of other text among it is a mistake, not a log's
    // message.
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      if (parsed[i].kind != ParsedLine::Kind::kText) continue;
      if (parsed[i].error) {
        result.error = *parsed[i].error;
      } else if (!plain.empty()) {
        result.error = PlainLineError(lines[i]);
      } else {
        result.error = "no telegram bytes in the input: " + Where(lines[i], 0) + " holds no hex bytes: " +
                       Quote(lines[i].text);
      }
      return result;
    }
    if (plain.empty()) {
      result.error = "no telegram bytes in the input";
      return result;
    }
    for (std::vector<std::uint8_t>& bytes : SplitTelegrams(plain)) result.telegrams.push_back({std::move(bytes), {}});
    return result;
  }

  const std::vector<std::size_t> picked = PickFrames(parsed, frames);
  if (picked.empty()) {
    const bool replies = std::any_of(frames.begin(), frames.end(),
                                     [&](std::size_t f) { return IsReplyLabel(Lower(parsed[f].label)); });
    result.error = replies ? "the input's Read Receive lines hold no reply"
                           : "none of the input's " + std::to_string(frames.size()) +
                                 " labelled lines holds a long frame (68 L L 68 ...)";
    return result;
  }
  for (std::size_t f : picked) result.telegrams.push_back({parsed[f].bytes, Origin(lines[f], parsed[f])});
  for (std::size_t f : frames) {
    const ParsedLine& p = parsed[f];
    if (p.announced && *p.announced != p.bytes.size()) {
      result.warnings.push_back(Origin(lines[f], p) + " announces " + std::to_string(*p.announced) +
                                " bytes and holds " + std::to_string(p.bytes.size()));
    }
  }
  return result;
}

}  // namespace kv::cli
