/*
 * Walks the text one delimiter at a time, counting pieces until it reaches the wanted one.
 */
#include "core/base/split_field.h"

std::string SplitField(std::string text, std::string delimiter, uint32_t index) {
  if (text.empty() || delimiter.empty()) return {};
  size_t start = 0;
  for (uint32_t piece = 0;; ++piece) {
    const size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      // The rest counts only when it is not empty.
      return piece == index && start < text.size() ? text.substr(start) : std::string();
    }
    // Example: "a,,b," cut at "," gives "a", "" and "b" for pieces 0 to 2, and "" for piece 3,
    // because the empty rest is not a piece.
    if (piece == index) return text.substr(start, end - start);
    start = end + delimiter.size();
  }
}
