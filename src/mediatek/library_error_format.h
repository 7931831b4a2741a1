#pragma once
// The log format of a failed vendor-library call: literal text with one "%d", the call's
// code, and after it one "%s", the library's message. Callers name the format where the
// failure is logged and hand it down to the one place that logs it; the format is checked
// when the program is compiled, so it can travel as a value without being printed through
// a format string the compiler never saw.
#include <cstdint>
#include <string>
#include <string_view>

class CodeAndMessageFormat {
 public:
  // Only a literal that holds "%d" and then "%s" and no other '%' compiles.
  consteval CodeAndMessageFormat(const char* format) : format_(format) {
    const std::string_view text(format);
    const size_t code = text.find('%');
    const size_t message = code == std::string_view::npos ? code : text.find('%', code + 1);
    if (message == std::string_view::npos || text.substr(code, 2) != "%d" || text.substr(message, 2) != "%s" ||
        text.find('%', message + 1) != std::string_view::npos) {
      NotACodeAndMessageFormat();
    }
    code_ = code;
    message_ = message;
  }

  // The text printf would make of the format with `code` and `message`.
  std::string Format(int32_t code, const std::string& message) const {
    const std::string_view text(format_);
    std::string out(text.substr(0, code_));
    out += std::to_string(code);
    out += text.substr(code_ + 2, message_ - code_ - 2);
    out += message;
    out += text.substr(message_ + 2);
    return out;
  }

 private:
  // Not constant: reaching it stops the compilation of the offending format.
  static void NotACodeAndMessageFormat() {}

  const char* format_;
  size_t code_ = 0;
  size_t message_ = 0;
};
