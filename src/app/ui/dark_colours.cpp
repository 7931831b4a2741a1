/*
 * Builds the window's one colour set on the first call and hands back that same instance
 * afterwards, each entry converted from its 0x00BBGGRR value by FromBgr.
 */
#include "app/ui/dark_colours.h"

const DarkColourSet& DarkColours() {
  // A function-local static is initialised once, on first use, even when threads race to call.
  static const DarkColourSet colours{
      .background = FromBgr(0x191919),
      .frame = FromBgr(0xC0C0C0),
      .labelText = FromBgr(0xFFFFFF),
      .productName = FromBgr(0x0000FF),
      .menuHotBackground = FromBgr(0xC0C0C0),
      .menuHotText = FromBgr(0x0000FF),
      .menuOpenBackground = FromBgr(0x0000FF),
      .menuOpenText = FromBgr(0xFFFFFF),
      .menuDisabledText = FromBgr(0x404040),
      .disabledControlText = FromBgr(0x808080),
      .menuEntryDisabledText = FromBgr(0x707070),
  };
  return colours;
}
