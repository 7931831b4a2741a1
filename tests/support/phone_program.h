#pragma once
// The simulated Qualcomm phone run as a program of its own (tests/sim/main): it prints the
// pseudo-terminal it serves on its first line, then serves until it is terminated.
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

class PhoneProgram {
 public:
  // Starts `program` with `args`; Path() is empty when it did not start or printed nothing.
  PhoneProgram(const std::string& program, const std::vector<std::string>& args);

  const std::string& Path() const { return path_; }
  // SIGTERM, then waits for it; true when it then ended by itself with status 0.
  bool Terminate();
  // What the program wrote on standard error, once it has ended.
  std::string Errors() const { return process_.Err(); }

 private:
  TempDir dir_;       // its working folder and its outputs
  Process process_;   // killed if it still runs when this goes
  std::string path_;
};
