/*
 * Turns two download-agent XML replies into values. ParseReply bounds the text to the buffer
 * before tinyxml2 parses it, and each Parse function then walks the elements it expects. Any
 * failure returns before the output is assigned, so the caller's string or table keeps its earlier
 * contents. ReadNumber accepts decimal or 0x-prefixed hexadecimal.
 */
#include "mediatek/da_replies.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>

namespace {

int ParseReply(const uint8_t* reply, size_t capacity, tinyxml2::XMLDocument& doc) {
  // strnlen stops at the first zero byte or at capacity, so a reply that fills the whole buffer
  // with no terminator is parsed only up to its last byte.
  const size_t length = strnlen(reinterpret_cast<const char*>(reply), capacity);
  return doc.Parse(reinterpret_cast<const char*>(reply), length);
}

bool ReadNumber(const tinyxml2::XMLElement* parent, const char* name, uint64_t* out) {
  const tinyxml2::XMLElement* e = parent->FirstChildElement(name);
  if (!e) return false;
  const char* text = e->GetText() ? e->GetText() : "";
  // For example, "0x1A" and "26" both give 26. Text that strtoull cannot read gives 0, and an
  // element with no text is read as "" and also gives 0.
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  *out = std::strtoull(hex ? text + 2 : text, nullptr, hex ? 16 : 10);
  return true;
}

}  // namespace

int ParseHwInfoReply(const uint8_t* reply, size_t capacity, std::string* productId) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (const int error = ParseReply(reply, capacity, doc)) return error;
  const tinyxml2::XMLElement* info = doc.FirstChildElement("da_hw_info");
  const tinyxml2::XMLElement* id = info ? info->FirstChildElement("product_id") : nullptr;
  if (!id) return kReplyMissingElement;
  *productId = id->GetText() ? id->GetText() : "";
  return 0;
}

int ParsePartitionTableReply(const uint8_t* reply, size_t capacity, std::vector<DevicePartition>* table) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (const int error = ParseReply(reply, capacity, doc)) return error;
  const tinyxml2::XMLElement* root = doc.FirstChildElement("partition_table");
  if (!root) return kReplyMissingElement;
  std::vector<DevicePartition> result;
  // One incomplete pt fails the whole reply and leaves table untouched. A partition_table with no
  // pt children yields an empty table and 0.
  for (const tinyxml2::XMLElement* pt = root->FirstChildElement("pt"); pt; pt = pt->NextSiblingElement("pt")) {
    DevicePartition p;
    const tinyxml2::XMLElement* name = pt->FirstChildElement("name");
    if (!name || !ReadNumber(pt, "start", &p.start) || !ReadNumber(pt, "size", &p.size)) return kReplyMissingElement;
    p.name = name->GetText() ? name->GetText() : "";
    result.push_back(p);
  }
  *table = std::move(result);
  return 0;
}
