#pragma once
// The download agent's command documents: a "da" root with version, command and arguments,
// printed by tinyxml2's indenting printer. Bulk data never travel inside the text: a MEM
// reference names a buffer of this process, or a path names a file, and the library reads
// or fills it.
#include <tinyxml2.h>

#include <cstdint>
#include <string>
#include <string_view>

struct ScatterPartitionEntry;

class DaXmlCommand {
 public:
  // version "1.0" for every command but the runtime parameters ("1.1").
  DaXmlCommand(const char* version, const char* command);
  DaXmlCommand(const DaXmlCommand&) = delete;
  DaXmlCommand& operator=(const DaXmlCommand&) = delete;

  DaXmlCommand& Arg(const char* name, const std::string& text);
  DaXmlCommand& Adv(const char* name, const std::string& text);
  // The printed text, ending in a line feed.
  std::string Print() const;

 private:
  tinyxml2::XMLElement* Child(tinyxml2::XMLElement* parent, const char* name, const std::string& text);

  tinyxml2::XMLDocument doc_{true, tinyxml2::PRESERVE_WHITESPACE};
  tinyxml2::XMLElement* da_ = nullptr;
  tinyxml2::XMLElement* arg_ = nullptr;
  tinyxml2::XMLElement* adv_ = nullptr;
};

// Lower-case hexadecimal digits without prefix or leading zeros ("0" for zero).
std::string UInt64ToHexString(uint64_t value);
// "MEM://0x" + the address as 16 upper-case hexadecimal digits + ":0x" + the length in
// lower-case hexadecimal. The buffer must stay alive and unmoved until the call returns.
std::string MemBufferUri(const void* buffer, uint64_t length);
// "COM://COM<port>", or "COM://" (any port) for a negative port.
std::string ComPortFilter(int32_t port);

std::string MakeCmdSetRuntimeParameter();
std::string MakeCmdGetSysProperty(const void* reply, uint64_t size);
std::string MakeCmdGetHwInfo(const void* reply, uint64_t size);
std::string MakeCmdEmmcControl(const void* reply, uint64_t size);
std::string MakeCmdReadPartitionTable(const void* reply, uint64_t size);
std::string MakeCmdReboot(bool immediate);
// With a null buffer the data go to (come from) the file `path`.
std::string MakeCmdReadPartition(const ScatterPartitionEntry& entry, const void* buffer, uint64_t size,
                                 const std::string& path = {});
std::string MakeCmdWritePartition(const ScatterPartitionEntry& entry, const void* buffer, uint64_t size,
                                  const std::string& path = {});
std::string MakeCmdErasePartition(const ScatterPartitionEntry& entry);
// Raw access to the entry's unit at its start address plus `offset`.
std::string MakeCmdReadFlash(const ScatterPartitionEntry& entry, uint64_t offset, const void* buffer, uint64_t size);
std::string MakeCmdWriteFlash(const ScatterPartitionEntry& entry, uint64_t offset, const void* buffer, uint64_t size);
