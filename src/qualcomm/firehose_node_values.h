#pragma once
// Numbers read from a program node's attribute texts, the argument checks shared by the
// backup and restore commands, and the piece buffer of the data commands.
#include <cstdint>
#include <memory>
#include <string>

struct ProgramNodeStruct;

// The leading decimal digits of `text` (0 when there are none).
int64_t LeadingDecimal(const std::string& text);
// The decimal value of `text` as the C library reads it (0 when it is not a number).
int64_t DecimalValue(const std::string& text);
// True for a non-empty text of decimal digits only.
bool IsDecimal(const std::string& text);
// Sector size times sector count of the node (64-bit decimal values).
uint64_t RangeBytes(const ProgramNodeStruct& node);

// The file name, key and IV of a backup or restore: present, and the key and IV no longer
// than their header fields. Logs the failure with `op`.
bool CheckBackupArguments(const uint8_t* key, uint64_t keySize, const uint8_t* iv,
                          uint64_t ivSize, const std::string& fileName, const char* op);

// The data commands' piece buffer: the negotiated payload size, or 4096 bytes when that
// cannot be had; null (and *size 0) when not even that can.
std::unique_ptr<uint8_t[]> AllocatePieceBuffer(int32_t payloadSize, uint32_t* size);
