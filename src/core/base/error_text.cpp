#include "core/base/error_text.h"

#include <system_error>

// The generic category formats with strerror_r into a string of its own.
std::string ErrorText(int error) { return std::generic_category().message(error); }
