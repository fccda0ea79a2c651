#pragma once
// What every window shares: the theme palette with its two fixed sets and the program's own
// command-event types.

#include <wx/colour.h>
#include <wx/event.h>

#include <array>

// 15 colours addressed by slot number 0..14; a plain value.
struct ThemePalette {
  std::array<wxColour, 15> slots;

  const wxColour& operator[](int slot) const { return slots.at(std::size_t(slot)); }
  wxColour& operator[](int slot) { return slots.at(std::size_t(slot)); }
};

extern const ThemePalette ClassicPalette;  // the dark theme
extern const ThemePalette LightPalette;

// Sent by the slider each time its value is set; no window binds it.
wxDECLARE_EVENT(EVT_SLIDER_CHANGED, wxCommandEvent);
// The frame clock's tick, queued to the main window once per frame period.
wxDECLARE_EVENT(EVT_FRAME_TICK, wxCommandEvent);
