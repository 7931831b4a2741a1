#pragma once
// The progress bar of a device-list row: red on the list's dark grey with white text,
// over the row's range and position.
#include "app/row_model.h"
#include "app/text_progress_model.h"

inline constexpr uint32_t kRowBarColour = 0x0000FF;
inline constexpr uint32_t kRowBarBackground = 0x191919;
inline constexpr uint32_t kRowBarTextColour = 0xFFFFFF;

TextProgressModel RowProgressBar(const RowProgress& progress);
