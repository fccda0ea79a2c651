/*
 * Builds the two palettes during static initialisation and defines the program's own event types.
 */
#include "uibase/UiDefinitions.h"

namespace {

// Triple i becomes slot i, fully opaque: {62, 124, 160}, third in ClassicPalette, is slot 2. A
// triple left out still compiles and leaves the last slot black.
ThemePalette Make(const std::array<std::array<unsigned char, 3>, 15>& rgb) {
  ThemePalette p;
  for (std::size_t i = 0; i < rgb.size(); ++i) p.slots[i] = wxColour(rgb[i][0], rgb[i][1], rgb[i][2], 255);
  return p;
}

}  // namespace

const ThemePalette ClassicPalette = Make({{{55, 55, 59}, {37, 39, 44}, {62, 124, 160}, {33, 33, 33},
                                           {180, 180, 180}, {37, 39, 44}, {15, 15, 15}, {36, 35, 40},
                                           {5, 5, 5}, {10, 10, 10}, {31, 30, 36}, {55, 55, 75},
                                           {65, 65, 125}, {40, 40, 40}, {75, 75, 75}}});

// Keeps the slot order of ClassicPalette, because colours are addressed by number whichever
// palette is in use.
const ThemePalette LightPalette = Make({{{240, 240, 240}, {140, 255, 181}, {90, 197, 69}, {100, 190, 100},
                                         {50, 50, 50}, {140, 140, 140}, {100, 100, 100}, {225, 225, 225},
                                         {80, 80, 80}, {120, 120, 120}, {187, 186, 200}, {140, 255, 181},
                                         {50, 255, 60}, {140, 140, 140}, {120, 120, 120}}});

wxDEFINE_EVENT(EVT_SLIDER_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(EVT_FRAME_TICK, wxCommandEvent);
