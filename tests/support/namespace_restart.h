#pragma once
// Test programs that need privileges of their own (a network, mounts) run again as a child
// inside a new user namespace, where they are root, and namespaces of the given kinds. The
// sanitizers' runtimes start threads early, and a process with threads cannot enter a user
// namespace itself, so the program starts itself again instead.
#include <string>

struct NamespaceRestart {
  bool runHere = true;      // false in the parent, which only returns the child's status
  int status = 0;           // the child's exit status (parent)
  std::string unavailable;  // why the tests run without the namespaces, or empty
};

// `flags`: the clone flags of the namespaces besides the user namespace (CLONE_NEWNET,
// CLONE_NEWNS); `marker`: the environment variable that tells the child it is one.
NamespaceRestart RestartInNamespaces(char** argv, int flags, const char* marker);
