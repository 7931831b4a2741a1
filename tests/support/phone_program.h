#pragma once
// The simulated Qualcomm phone run as a program of its own (tests/sim/main): it prints the
// pseudo-terminal it serves on its first line, then serves until it is terminated.
#include <sys/types.h>

#include <string>
#include <vector>

class PhoneProgram {
 public:
  // Starts `program` with `args`; Path() is empty when it did not start or printed nothing.
  PhoneProgram(const std::string& program, std::vector<std::string> args);
  ~PhoneProgram();  // kills it if it still runs
  PhoneProgram(const PhoneProgram&) = delete;
  PhoneProgram& operator=(const PhoneProgram&) = delete;

  const std::string& Path() const { return path_; }
  // SIGTERM, then waits for it; true when it then ended by itself with status 0.
  bool Terminate();
  // What the program wrote on standard error, once it has ended.
  std::string Errors();

 private:
  pid_t pid_ = 0;
  int errors_ = -1;
  std::string path_;
};
