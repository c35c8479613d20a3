// Reading what programs print: lines, the last line of a kind, how often a text occurs.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace cltest {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The last line that starts with `prefix`, or "".
inline std::string LastLineStartingWith(const std::string& text, const std::string& prefix) {
  std::string found;
  for (const std::string& line : Lines(text)) {
    if (line.compare(0, prefix.size(), prefix) == 0) found = line;
  }
  return found;
}

// Occurrences of `part` in `text` that do not overlap.
inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace cltest
