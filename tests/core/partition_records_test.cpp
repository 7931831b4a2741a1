/*
 * Tests the record types. It covers PartitionStruct defaults, Reset and ApplyLoadDefaults, and
 * checks that AttributeField(i) in ProgramNodeStruct and PatchNodeStruct reaches the field named
 * by the i-th entry of the matching name table. It also checks that copying a PartitionEntryStruct
 * gives a record independent of its source.
 */
#include "core/records/partition_records.h"

#include <gtest/gtest.h>

TEST(PartitionStruct, ResetAllowsReadBackWhileAFreshRecordDoesNot) {
  PartitionStruct fresh;
  // A fresh record and a reset one differ: ReadBackAllowed is false by default, but Reset sets it
  // to true.
  EXPECT_FALSE(fresh.ReadBackAllowed);

  PartitionStruct p;
  p.Name = "boot_a";
  p.FlashSelected = p.ReadBackSelected = p.EraseFirst = p.Selectable = p.InImage = p.Protected = true;
  p.CategoryMask = 0x6;
  p.Reset();
  EXPECT_EQ(p.Name, "");
  EXPECT_FALSE(p.FlashSelected || p.ReadBackSelected || p.EraseFirst || p.Selectable || p.InImage ||
               p.Protected);
  EXPECT_TRUE(p.ReadBackAllowed);
  EXPECT_EQ(p.CategoryMask, 0u);
}

TEST(PartitionStruct, LoadDefaultsFollowWhetherThereIsAFile) {
  PartitionStruct p;
  // With an image file the partition is flashable, selectable and in the image, and it is not
  // protected.
  p.ApplyLoadDefaults("modem", true);
  EXPECT_EQ(p.Name, "modem");
  EXPECT_TRUE(p.FlashSelected && p.Selectable && p.InImage && p.ReadBackAllowed);
  EXPECT_FALSE(p.Protected || p.ReadBackSelected || p.EraseFirst);

  // The same record is reused without a file. Every flag is overwritten, not merged with the
  // earlier values, so Protected now turns on.
  p.ApplyLoadDefaults("misc", false);
  EXPECT_FALSE(p.FlashSelected || p.Selectable || p.InImage || p.ReadBackSelected);
  EXPECT_TRUE(p.Protected && p.ReadBackAllowed);
}

TEST(ProgramNodeStruct, EachAttributeNameFillsTheFieldOfThatName) {
  ProgramNodeStruct node;
  // Writing each name into its own slot proves the index-to-field mapping. FullFilePath has no
  // slot, so it stays empty.
  for (size_t i = 0; i < kRawProgramAttributeCount; ++i)
    node.AttributeField(i) = RawProgramAttributeNames[i];
  EXPECT_EQ(node.SECTOR_SIZE_IN_BYTES, "SECTOR_SIZE_IN_BYTES");
  EXPECT_EQ(node.file_sector_offset, "file_sector_offset");
  EXPECT_EQ(node.filename, "filename");
  EXPECT_EQ(node.FullFilePath, "");
  EXPECT_EQ(node.label, "label");
  EXPECT_EQ(node.num_partition_sectors, "num_partition_sectors");
  EXPECT_EQ(node.partofsingleimage, "partofsingleimage");
  EXPECT_EQ(node.physical_partition_number, "physical_partition_number");
  EXPECT_EQ(node.readbackverify, "readbackverify");
  EXPECT_EQ(node.size_in_KB, "size_in_KB");
  EXPECT_EQ(node.sparse, "sparse");
  EXPECT_EQ(node.start_byte_hex, "start_byte_hex");
  EXPECT_EQ(node.start_sector, "start_sector");

  node.FullFilePath = "/img/x";
  node.Reset();
  // Reset clears every attribute slot and FullFilePath.
  for (size_t i = 0; i < kRawProgramAttributeCount; ++i) EXPECT_EQ(node.AttributeField(i), "");
  EXPECT_EQ(node.FullFilePath, "");
}

TEST(PatchNodeStruct, EachAttributeNameFillsTheFieldOfThatName) {
  PatchNodeStruct node;
  for (size_t i = 0; i < kPatchAttributeCount; ++i) node.AttributeField(i) = PatchAttributeNames[i];
  EXPECT_EQ(node.SECTOR_SIZE_IN_BYTES, "SECTOR_SIZE_IN_BYTES");
  EXPECT_EQ(node.byte_offset, "byte_offset");
  EXPECT_EQ(node.filename, "filename");
  EXPECT_EQ(node.physical_partition_number, "physical_partition_number");
  EXPECT_EQ(node.size_in_bytes, "size_in_bytes");
  EXPECT_EQ(node.start_sector, "start_sector");
  EXPECT_EQ(node.value, "value");
  EXPECT_EQ(node.what, "what");
  node.Reset();
  for (size_t i = 0; i < kPatchAttributeCount; ++i) EXPECT_EQ(node.AttributeField(i), "");
}

TEST(PartitionEntryStruct, ACopyIsIndependentOfItsSource) {
  PartitionEntryStruct source;
  source.Partition.ApplyLoadDefaults("system_a", true);
  source.ProgramNodes.resize(2);
  source.ProgramNodes[0].label = "system_a";

  PartitionEntryStruct copy = source;
  // Resetting the copy leaves the source's nodes and names intact, so both are held by value.
  copy.Reset();
  EXPECT_TRUE(copy.ProgramNodes.empty());
  EXPECT_EQ(copy.Partition.Name, "");
  ASSERT_EQ(source.ProgramNodes.size(), 2u);
  EXPECT_EQ(source.ProgramNodes[0].label, "system_a");
  EXPECT_EQ(source.Partition.Name, "system_a");
  EXPECT_TRUE(source.Partition.FlashSelected);
}
