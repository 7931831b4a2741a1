#pragma once
// Picks one field out of a delimited text (device replies, names).
#include <cstdint>
#include <string>

// Piece number `index` (from 0) of `text` cut at every non-overlapping `delimiter`: each
// occurrence ends a piece (possibly empty), and the rest after the last one is a piece
// only when it is not empty. The empty string when there is no such piece, or when text
// or delimiter is empty.
std::string SplitField(std::string text, std::string delimiter, uint32_t index);
