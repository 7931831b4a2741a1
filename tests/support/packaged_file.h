#pragma once
// One file packaged alone and the package opened for reading, as the partition writer
// finds a packaged image.
#include <memory>
#include <string>

#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "support/package_writer.h"

struct PackagedFile {
  std::unique_ptr<WrittenPackage> written;
  RawProgramConfig model;
  PackageImageReader reader;

  // Packages `content` as `name` (a sparse image, its chunks under the key of `keyIndex`)
  // with the manifest's other settings and opens the package; Opened() tells whether that
  // worked.
  PackagedFile(const std::string& name, const std::string& content, ChunkKind kind, const PackageManifest& base = {},
               int32_t keyIndex = 3);
  bool Opened() const { return opened; }

 private:
  bool opened = false;
};
