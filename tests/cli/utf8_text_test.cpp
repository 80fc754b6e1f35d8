// Where the console output may cut UTF-8 text that is still being written.
#include "tools/cli/common/utf8_text.h"

#include <string>

#include <gtest/gtest.h>

namespace kv::cli {
namespace {

// Pairs a text with the number of its bytes that may be written now; the rest is the start of a
// sequence still waiting for bytes. The test runs each pair through WholeUtf8Length.
struct Cut {
  const char* what;
  std::string text;
  std::size_t whole;
};

TEST(WholeUtf8Length, KeepsOnlyAnUnfinishedSequenceBack) {
  // Bytes that can never become a valid sequence count as whole, since waiting would not complete
  // them: "a\xFF" gives 2, but "70.1 \xC2" gives 5 of 6.
  const Cut cuts[] = {
      {"nothing", "", 0},
      {"ASCII", "PARA6", 5},
      {"degree sign, whole", "70.1 \xC2\xB0", 7},
      {"degree sign, lead byte only", "70.1 \xC2", 5},
      {"superscript three then ASCII", "m\xC2\xB3/h", 5},
      {"three bytes, two written", "\xE5\x88", 0},
      {"three bytes, whole", "\xE5\x88\x9D", 3},
      {"Chinese text, last character cut", "\xE5\x88\x9D\xE5\xA7", 3},
      {"four bytes, three written", "x\xF0\x9F\x98", 1},
      {"four bytes, whole", "x\xF0\x9F\x98\x80", 5},
      {"stray continuation byte", "a\x80", 2},
      {"more continuation bytes than any sequence has", "\xB0\xB0\xB0\xB0", 4},
      {"byte that starts no sequence", "a\xFF", 2},
      {"overlong two-byte lead", "a\xC0", 2},
      {"lead byte past U+10FFFF", "a\xF5\x80", 3},
  };
  for (const Cut& cut : cuts) {
    EXPECT_EQ(WholeUtf8Length(cut.text.data(), cut.text.size()), cut.whole) << cut.what;
  }
}

}  // namespace
}  // namespace kv::cli
