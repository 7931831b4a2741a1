#pragma once
// What a test can see of the library afterwards, kept as files: per phone, every call in
// order with its result (or that it threw) and calling thread (record/calls.txt) and every
// document received, byte for byte (record/doc-NNNN.xml); for the process, the startups,
// cleanups and open sessions and the library's own CPU time (library-record.txt in the root).
#include <cstdint>
#include <string>

namespace flashtool {

// Appends "<call> <detail> -> <result> tid=<thread id>" to the phone's call list.
void RecordCall(const std::string& phoneFolder, const std::string& call, const std::string& detail, int32_t result);
// The same for a call that threw: "<call> <detail> -> threw tid=<thread id>".
void RecordThrow(const std::string& phoneFolder, const std::string& call, const std::string& detail);
// Stores one document the phone received.
void RecordDocument(const std::string& phoneFolder, const std::string& text);
// True the first time `what` is marked in `folder` (a phone's folder, or the root for the
// library's own calls): the mark is a file of that folder's record, so that every
// simulated phone, and every fresh root, starts unmarked.
bool MarkFirstTime(const std::string& folder, const std::string& what);
// Rewrites the process-wide counters.
void RecordLibraryState(const std::string& root, int64_t startups, int64_t cleanups, int64_t openSessions,
                        int64_t ownCpuNs);

}  // namespace flashtool
