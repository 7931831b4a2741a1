#include "app/row_progress_bar.h"

TextProgressModel RowProgressBar(const RowProgress& progress) {
  TextProgressModel bar;
  bar.SetTextColour(kRowBarTextColour);
  bar.SetBackgroundColour(kRowBarBackground);
  bar.SetBarColour(kRowBarColour);
  // Row ranges count sectors or KiB: far beyond the 16-bit packed range.
  bar.SetRange32(0, progress.range);
  bar.SetPos(progress.position);
  return bar;
}
