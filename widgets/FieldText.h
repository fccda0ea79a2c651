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
class wxGraphicsContext;
class wxSize;

namespace fieldtext {

// A character that belongs in a field's text: printable, never a control character.
bool IsInsertable(wxChar32 c);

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
