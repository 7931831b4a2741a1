#pragma once
// Expands a sparse image through one of our readers the way the partition writer does,
// and checks the result against simg2img, which no one here wrote.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class SparseReader;

// Reads pieces while the reader has more, handing each raw or fill piece (a fill expanded
// into a buffer of the piece's length) and its output offset to `sink`. Returns the first
// failure's code, or kSparseOk. A reader that asks for more calls than its header's chunks
// and blocks could need fails the test instead of looping on.
int ExpandSparse(SparseReader& reader, const std::function<void(uint64_t, const std::vector<uint8_t>&)>& sink);

// Expands through `reader` (already opened on the same image) and expects exactly the bytes
// that simg2img makes of `sparseFile`: every piece in place, zeros everywhere else. Returns
// the largest piece seen, so that a caller can check the memory a piece took.
uint64_t ExpectSameAsSimg2img(SparseReader& reader, const std::filesystem::path& sparseFile);
