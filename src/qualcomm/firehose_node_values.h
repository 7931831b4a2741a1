#pragma once
// Numbers read from a program node's attribute texts, the argument checks shared by the
// backup and restore commands, and the piece buffer of the data commands.
#include <cstdint>
#include <memory>
#include <string>

struct ProgramNodeStruct;

#include <optional>

// Every number of a program node is read the same way: decimal digits only (no sign, no
// blank, nothing after them) that fit in 63 bits. Anything else is not a number.
std::optional<int64_t> NodeNumber(const std::string& text);
// A sector count: an empty text counts no sectors; otherwise as NodeNumber.
std::optional<int64_t> NodeSectorCount(const std::string& text);
// a * b and a + b for non-negative values, nullopt when the result leaves 63 bits.
std::optional<int64_t> CheckedProduct(int64_t a, int64_t b);
std::optional<int64_t> CheckedSum(int64_t a, int64_t b);
// Sector size times sector count of the node; nullopt when either is not a number or
// the product does not fit.
std::optional<int64_t> RangeBytes(const ProgramNodeStruct& node);

// The file name, key and IV of a backup or restore: present, and the key and IV no longer
// than their header fields. Logs the failure with `op`.
bool CheckBackupArguments(const uint8_t* key, uint64_t keySize, const uint8_t* iv,
                          uint64_t ivSize, const std::string& fileName, const char* op);

// The data commands' piece buffer: the negotiated payload size, or 4096 bytes when that
// cannot be had; null (and *size 0) when not even that can.
std::unique_ptr<uint8_t[]> AllocatePieceBuffer(int32_t payloadSize, uint32_t* size);
