#include "support/standin_link.h"

#include <string>
#include <vector>

#include "mediatek/da_xml_command.h"
#include "mediatek/flashtool_library.h"
#include "package/scatter_config.h"
#include "support/mtk_standin.h"

namespace {
// Each write and read-back moves this many bytes, so `bytes` is covered in steps of this size,
// rounded up.
constexpr uint64_t kPieceBytes = 4 << 20;

// The flash-mode document as the session prints it, naming the download agent `da`.
std::string FlashModeText(const std::vector<uint8_t>& da) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<flash-mode>\n    <project>zv6789</project>\n    <dagent>" +
         MemBufferUri(da.data(), da.size()) +
         "</dagent>\n    <scatter>download_agent/p.xml</scatter>\n    <build_version>V1.0</build_version>\n"
         "    <build_time>2024-05-01</build_time>\n</flash-mode>\n";
}
}  // namespace

bool PumpStandInLink(int port, uint64_t bytes, uint64_t span) {
  const FlashToolLibrary& library = StandInLibrary();
  const std::vector<uint8_t> da = StandInDa(0x20001), auth = StandInAuth(0x20001);
  const int session = library.flashtool_create_session();
  char reply[512] = {};
  const std::string filter = "COM://COM" + std::to_string(port);
  const std::string xml = FlashModeText(da);
  // The calls run in order and && stops at the first non-zero result; the scan's reply is the
  // device name that connect then takes.
  bool ok = library.flashtool_scan_device(filter.c_str(), reply, sizeof reply, 1000, 0) == 0 &&
            library.flashtool_connect_device(session, reply, "", MemBufferUri(auth.data(), auth.size()).c_str(), 0, 0) == 0 &&
            library.flashtool_enter_mode(session, "FLASH-MODE-DA", MemBufferUri(xml.data(), xml.size()).c_str(),
                                         MakeCmdSetRuntimeParameter().c_str(), nullptr) == 0;
  ScatterPartitionEntry entry;
  entry.region = 2;
  std::vector<uint8_t> piece(kPieceBytes, 0x5A), back(kPieceBytes);
  // Pieces land at `at` modulo `span`, so more bytes than span wrap back to the start: with a span
  // of 8 MiB and 16 MiB of bytes, writes go to 0, 4, 0 and 4 MiB.
  for (uint64_t at = 0; ok && at < bytes; at += piece.size()) {
    const uint64_t offset = at % span;
    ok = library.flashtool_execute_command(session, MakeCmdWriteFlash(entry, offset, piece.data(), piece.size()).c_str(),
                                           nullptr) == 0 &&
         library.flashtool_execute_command(session, MakeCmdReadFlash(entry, offset, back.data(), back.size()).c_str(),
                                           nullptr) == 0;
  }
  // The session is destroyed whichever step failed.
  library.flashtool_destroy_session(session);
  return ok;
}
