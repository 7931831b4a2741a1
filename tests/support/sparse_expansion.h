#pragma once
// Expands a sparse image through one of our readers the way the partition writer does,
// and checks the result against simg2img, which no one here wrote.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class SparseReader;

// Reads chunks while the reader has more, handing each raw or fill piece and its output
// offset to `sink`. Returns the first failure's code, or kSparseOk.
int ExpandSparse(SparseReader& reader, const std::function<void(uint64_t, const std::vector<uint8_t>&)>& sink);

// Expands through `reader` (already opened on the same image) and expects exactly the bytes
// that simg2img makes of `sparseFile`: every piece in place, zeros everywhere else.
void ExpectSameAsSimg2img(SparseReader& reader, const std::filesystem::path& sparseFile);
