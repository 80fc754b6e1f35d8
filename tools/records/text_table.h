// A table of text cells for the terminal: each column as wide as its widest
// cell, counted in characters (so that °C and m³ line up), two blanks
// between columns, and no trailing blanks.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kv::records {

class TextTable {
 public:
  void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void Print(std::ostream& out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

// Characters of UTF-8 text: the bytes that are no continuation bytes.
std::size_t DisplayWidth(const std::string& text);

}  // namespace kv::records
