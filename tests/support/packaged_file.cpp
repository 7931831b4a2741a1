/*
 * Packages one file alone from a copy of the base manifest, then opens it with the reader pointed
 * at the written path and this object's model.
 */
#include "support/packaged_file.h"

PackagedFile::PackagedFile(const std::string& name, const std::string& content, ChunkKind kind,
                           const PackageManifest& base, int32_t keyIndex) {
  PackageManifest manifest = base;
  // The file is always marked sparse, with an empty partition hash.
  manifest.files = {{name, kind, keyIndex, true, ""}};
  written = WriteTestPackage(manifest, {{name, content}});
  reader.SourceFileName = written->path.string();
  reader.RawProgram = &model;
  opened = reader.PrepareExtractImages();
}
