#pragma once
// The system's text for an error number. Device workers report file and device errors from
// their own threads, where std::strerror may hand back a buffer another thread overwrites.
#include <string>

std::string ErrorText(int error);
