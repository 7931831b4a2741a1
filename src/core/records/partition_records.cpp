/*
 * Resets the partition records and gives index-based access to the rawprogram and patch attribute
 * fields. Each AttributeField overload builds a local table of member pointers whose order must
 * match RawProgramAttributeNames or PatchAttributeNames. A reader can then loop over a name array
 * and fill the field with the same index.
 */
#include "core/records/partition_records.h"

void PartitionStruct::Reset() {
  Name.clear();
  FlashSelected = false;
  ReadBackSelected = false;
  EraseFirst = false;
  Selectable = false;
  InImage = false;
  Protected = false;
  ReadBackAllowed = true;
  CategoryMask = 0;
}

void PartitionStruct::ApplyLoadDefaults(const std::string& name, bool hasFile) {
  // Reset runs first so that ReadBackSelected, EraseFirst and CategoryMask lose any earlier value,
  // and ReadBackAllowed ends up true.
  Reset();
  Name = name;
  FlashSelected = hasFile;
  Selectable = hasFile;
  InImage = hasFile;
  Protected = !hasFile;
}

void ProgramNodeStruct::Reset() { *this = ProgramNodeStruct(); }

std::string& ProgramNodeStruct::AttributeField(size_t index) {
  // FullFilePath is not in this table, so index 3 gives label. The index is not range-checked
  // here.
  std::string* const fields[kRawProgramAttributeCount] = {
      &SECTOR_SIZE_IN_BYTES, &file_sector_offset, &filename, &label,
      &num_partition_sectors, &partofsingleimage, &physical_partition_number, &readbackverify,
      &size_in_KB, &sparse, &start_byte_hex, &start_sector};
  return *fields[index];
}

const std::string& ProgramNodeStruct::AttributeField(size_t index) const {
  // The const cast only serves to return a reference, and nothing is written through it.
  return const_cast<ProgramNodeStruct*>(this)->AttributeField(index);
}

void PatchNodeStruct::Reset() { *this = PatchNodeStruct(); }

std::string& PatchNodeStruct::AttributeField(size_t index) {
  std::string* const fields[kPatchAttributeCount] = {
      &SECTOR_SIZE_IN_BYTES, &byte_offset, &filename, &physical_partition_number,
      &size_in_bytes, &start_sector, &value, &what};
  return *fields[index];
}

const std::string& PatchNodeStruct::AttributeField(size_t index) const {
  return const_cast<PatchNodeStruct*>(this)->AttributeField(index);
}

void PartitionEntryStruct::Reset() {
  Partition.Reset();
  ProgramNodes.clear();
}
