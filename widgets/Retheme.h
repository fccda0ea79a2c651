#pragma once
// Re-colouring the kit's registered windows after a theme change, shared by every owner of the
// kit. GUI thread only.

#include "uibase/UiDefinitions.h"

#include <wx/weakref.h>
#include <wx/window.h>

#include <vector>

// Drops the windows that are gone, then gives each remaining one the palette's colours for its
// kind (the first matching kind wins) and refreshes it.
void RethemeWindows(std::vector<wxWeakRef<wxWindow>>& windows, const ThemePalette& palette);
