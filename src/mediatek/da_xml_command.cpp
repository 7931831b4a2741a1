#include "mediatek/da_xml_command.h"

#include <fmt/format.h>

#include "package/scatter_config.h"

DaXmlCommand::DaXmlCommand(const char* version, const char* command) {
  doc_.InsertEndChild(doc_.NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\""));
  da_ = doc_.NewElement("da");
  doc_.InsertEndChild(da_);
  Child(da_, "version", version);
  Child(da_, "command", command);
  // arg is inserted right after version and command, so it is present even when no Arg is added.
  // adv, created later, always follows it.
  arg_ = doc_.NewElement("arg");
  da_->InsertEndChild(arg_);
}

tinyxml2::XMLElement* DaXmlCommand::Child(tinyxml2::XMLElement* parent, const char* name, const std::string& text) {
  tinyxml2::XMLElement* e = doc_.NewElement(name);
  e->SetText(text.c_str());
  parent->InsertEndChild(e);
  return e;
}

DaXmlCommand& DaXmlCommand::Arg(const char* name, const std::string& text) {
  Child(arg_, name, text);
  return *this;
}

DaXmlCommand& DaXmlCommand::Adv(const char* name, const std::string& text) {
  if (!adv_) {
    adv_ = doc_.NewElement("adv");
    da_->InsertEndChild(adv_);
  }
  Child(adv_, name, text);
  return *this;
}

std::string DaXmlCommand::Print() const {
  tinyxml2::XMLPrinter printer(nullptr, false);
  doc_.Print(&printer);
  // CStrSize counts the terminating zero, so one byte is taken off. Passing false for compact
  // makes the printer lay elements out on separate indented lines.
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

std::string UInt64ToHexString(uint64_t value) { return fmt::format("{:x}", value); }

std::string MemBufferUri(const void* buffer, uint64_t length) {
  return fmt::format("MEM://0x{:016X}:0x{:x}", reinterpret_cast<uintptr_t>(buffer), length);
}

std::string ComPortFilter(int32_t port) { return port >= 0 ? fmt::format("COM://COM{}", port) : "COM://"; }

namespace {

// The reply buffer is passed as target_file. A null argName means the command carries no argument
// other than target_file.
std::string ReplyCommand(const char* command, const char* argName, const char* argValue, const void* reply,
                         uint64_t size) {
  DaXmlCommand cmd("1.0", command);
  if (argName) cmd.Arg(argName, argValue);
  return cmd.Arg("target_file", MemBufferUri(reply, size)).Print();
}

// A non-null buffer wins over path; path is used only when buffer is null.
std::string BufferOrPath(const void* buffer, uint64_t size, const std::string& path) {
  return buffer ? MemBufferUri(buffer, size) : path;
}

// The region number is appended to the unit name, so region 2 gives UFS-LUA2. FlashOffset adds
// offset to the entry's linear start, so 0x8000 plus 0x200 gives 0x8200.
std::string FlashUnit(const ScatterPartitionEntry& entry) { return "UFS-LUA" + std::to_string(entry.region); }

std::string FlashOffset(const ScatterPartitionEntry& entry, uint64_t offset) {
  return "0x" + UInt64ToHexString(entry.linear_start_addr + offset);
}

}  // namespace

// This is the only command built with version 1.1 and the only one with an adv section.
std::string MakeCmdSetRuntimeParameter() {
  return DaXmlCommand("1.1", "CMD:SET-RUNTIME-PARAMETER")
      .Arg("checksum_level", "NONE")
      .Arg("battery_exist", "AUTO-DETECT")
      .Arg("da_log_level", "INFO")
      .Arg("log_channel", "UART")
      .Arg("system_os", "WINDOWS")
      .Adv("initialize_dram", "YES")
      .Print();
}

std::string MakeCmdGetSysProperty(const void* reply, uint64_t size) {
  return ReplyCommand("CMD:GET-SYS-PROPERTY", "key", "DA.SLA", reply, size);
}

std::string MakeCmdGetHwInfo(const void* reply, uint64_t size) {
  return ReplyCommand("CMD:GET-HW-INFO", nullptr, nullptr, reply, size);
}

std::string MakeCmdEmmcControl(const void* reply, uint64_t size) {
  return ReplyCommand("CMD:EMMC-CONTROL", "function", "LIFE-CYCLE-STATUS", reply, size);
}

std::string MakeCmdReadPartitionTable(const void* reply, uint64_t size) {
  return ReplyCommand("CMD:READ-PARTITION-TABLE", nullptr, nullptr, reply, size);
}

// true asks for IMMEDIATE, false for DISCONNECT.
std::string MakeCmdReboot(bool immediate) {
  return DaXmlCommand("1.0", "CMD:REBOOT").Arg("action", immediate ? "IMMEDIATE" : "DISCONNECT").Print();
}

std::string MakeCmdReadPartition(const ScatterPartitionEntry& entry, const void* buffer, uint64_t size,
                                 const std::string& path) {
  return DaXmlCommand("1.0", "CMD:READ-PARTITION")
      .Arg("partition", entry.partition_name)
      .Arg("target_file", BufferOrPath(buffer, size, path))
      .Print();
}

std::string MakeCmdWritePartition(const ScatterPartitionEntry& entry, const void* buffer, uint64_t size,
                                  const std::string& path) {
  return DaXmlCommand("1.0", "CMD:WRITE-PARTITION")
      .Arg("partition", entry.partition_name)
      .Arg("source_file", BufferOrPath(buffer, size, path))
      .Print();
}

std::string MakeCmdErasePartition(const ScatterPartitionEntry& entry) {
  return DaXmlCommand("1.0", "CMD:ERASE-PARTITION").Arg("partition", entry.partition_name).Print();
}

std::string MakeCmdReadFlash(const ScatterPartitionEntry& entry, uint64_t offset, const void* buffer, uint64_t size) {
  return DaXmlCommand("1.0", "CMD:READ-FLASH")
      .Arg("partition", FlashUnit(entry))
      .Arg("offset", FlashOffset(entry, offset))
      .Arg("length", "0x" + UInt64ToHexString(size))
      .Arg("target_file", MemBufferUri(buffer, size))
      .Print();
}

// Unlike READ-FLASH there is no length element. The amount to write is carried only by the length
// inside the source MEM URI.
std::string MakeCmdWriteFlash(const ScatterPartitionEntry& entry, uint64_t offset, const void* buffer, uint64_t size) {
  return DaXmlCommand("1.0", "CMD:WRITE-FLASH")
      .Arg("partition", FlashUnit(entry))
      .Arg("offset", FlashOffset(entry, offset))
      .Arg("source_file", MemBufferUri(buffer, size))
      .Print();
}
