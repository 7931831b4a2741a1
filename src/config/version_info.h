#pragma once
// The tool's own four-part file version.
#include <cstdint>

struct VersionInfoStruct {
  virtual ~VersionInfoStruct() = default;
  virtual void Reset() { Major = Minor = Build = Revision = 0; }

  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Build = 0;
  int32_t Revision = 0;
};
