#pragma once
// Text rules shared by the kit's editing fields: which typed characters they insert, and how
// they read a number from the front of their text (always with ".", whatever the locale);
// and the rounded background and font they all paint with.

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <optional>

class wxColour;
class wxDC;
class wxKeyEvent;
class wxGraphicsContext;
class wxSize;

namespace fieldtext {

// A character that belongs in a field's text: printable, never a control character.
bool IsInsertable(wxChar32 c);

// In a field's key hook: the key types a character, which the toolkit hands over as a character
// event (with the keyboard layout and Shift applied) only when the hook lets the key travel
// on. The windows above see that the focused field asked for it, and leave the key alone.
void LetCharacterThrough(wxKeyEvent& event);
// Whether a key seen by the hook may type a character: a printable one, or one the hook cannot
// name (a layout's own letter).
bool MayTypeCharacter(const wxKeyEvent& event);

// The integer at the front of the text: leading blanks, an optional sign, then digits up to
// the first other character. nullopt when there are no digits or the number overflows.
std::optional<std::int64_t> LeadingInt(const wxString& text);

// The decimal number at the front of the text ("12.5x" gives 12.5, "00." gives 0).
// nullopt when the text does not begin with one (".", "-", "").
std::optional<double> LeadingDouble(const wxString& text);

// The font size the fields derive from their height, never below 1 pt (a field squeezed to a
// dozen pixels would otherwise ask for an invalid font).
int FieldPointSize(int height);

// Clears the field's paint context, fills its rounded body in `fill` and selects the field
// font in `textColour`. The drawing context for the text and caret; null when none is had.
std::unique_ptr<wxGraphicsContext> BeginFieldPaint(wxDC& dc, const wxSize& size, const wxColour& fill,
                                                   const wxColour& textColour);

}  // namespace fieldtext
