/*
 * Pulls the rows of a Markdown table out of a README: readmeEventRows finds the heading line,
 * moves on to the first line starting with '|', drops the header and rule lines, and splits each
 * further row into trimmed cells until the first line that is not part of the table.
 */
#include "readme_table.h"

#include <sstream>

namespace docs {

namespace {

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// The cells of "| a | b |".
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line.substr(1));
  // Each '|' ends a cell; text after the last '|', such as trailing spaces, becomes an empty piece
  // that the next line drops.
  for (std::string cell; std::getline(in, cell, '|');) out.push_back(trimmed(cell));
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

std::vector<EventRow> readmeEventRows(const std::string& readme, const std::string& heading) {
  std::vector<EventRow> rows;
  std::stringstream in(readme);
  bool under = false;
  size_t tableLines = 0;
  size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!under) {
      // Lines before the heading, and the heading itself, are passed over; the heading must match
      // the whole line exactly.
      under = line == heading;
      continue;
    }
    if (line.compare(0, 1, "|") != 0) {
      if (tableLines > 0) break;  // the table has ended
      continue;
    }
    if (++tableLines <= 2) continue;  // the header and its rule
    std::vector<std::string> c = cells(line);
    // Short rows are padded with empty cells and longer ones cut to five, so the indexing below
    // always holds.
    c.resize(5);
    rows.push_back({number, c[0], c[1], c[2], c[3], c[4]});
  }
  return rows;
}

}  // namespace docs
