/*
 * Builds the main window title from the template prefix, "Flash v" and the four version parts,
 * then adds "_" and the postfix only when the postfix is flagged and non-empty.
 */
#include "app/window_title.h"

#include <fmt/format.h>

std::string MainWindowTitle(const VersionInfoStruct& version, bool hasPostfix, const std::string& postfix) {
  std::string title = fmt::format("{}Flash v{}.{}.{}.{}", kWindowTemplateTitle, version.Major, version.Minor,
                                  version.Build, version.Revision);
  if (hasPostfix && !postfix.empty()) title += "_" + postfix;
  return title;
}
