/*
 * Lays out rows of UTF-8 cells in two passes: the first finds the widest cell of each column, the
 * second writes the rows padded to those widths.
 */
#include "tools/records/text_table.h"

#include <algorithm>

namespace kv::records {

std::size_t DisplayWidth(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void TextTable::Print(std::ostream& out) const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  for (const auto& row : rows_) {
    // The last cell that holds anything ends the line.
    std::size_t used = row.size();
    while (used > 0 && row[used - 1].empty()) --used;
    std::string line;
    for (std::size_t c = 0; c < used; ++c) {
      line += row[c];
      // Padding is counted in characters, not bytes: "m³" in a column 4 wide gets 4 - 2 + 2 = 4
      // blanks, though it takes three bytes.
      if (c + 1 < used) line += std::string(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    out << line << "\n";
  }
}

}  // namespace kv::records
