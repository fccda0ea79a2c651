#pragma once
// The program's top-level windows over the main window. Each is transient for its owner (the
// window manager keeps it above the owner and lets Alt+Tab reach it), keeps its keys and commands
// to itself, is placed before it is shown and raised when shown. It is shown only once its owner
// is on the screen: a window shown before the window manager has mapped the maximized main
// window ends up under it, placed for a size the main window does not keep. GUI thread only.

#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/log.h>
#include <wx/string.h>

#include <functional>

class wxTopLevelWindow;
class wxWindow;

namespace owned {

// Added to the style of a frame created with its owner as parent: the toolkit then makes the
// frame transient for the owner. A dialog with a parent is transient by itself.
constexpr long kFrameStyle = wxFRAME_FLOAT_ON_PARENT;

// Where a window of the given outer size goes, from the owner's frame and its display's client
// area (screen pixels).
using Placement = std::function<wxPoint(const wxRect& owner, const wxRect& display, const wxSize& size)>;
wxPoint CentredIn(const wxRect& area, const wxSize& size);
wxPoint CentreOnOwner(const wxRect& owner, const wxRect& display, const wxSize& size);
wxPoint CentreOnScreen(const wxRect& owner, const wxRect& display, const wxSize& size);

// Shows `window` over `owner` (or the top-level window holding it), placed by `place` from the
// owner's frame once the owner is on the screen; returns at once. Without an owner the window is
// placed on the first display and shown at once. When the owner is hidden meanwhile, the window
// is shown without waiting for it.
void Show(wxTopLevelWindow* window, wxWindow* owner, Placement place = CentreOnOwner);

// Runs `then` once `owner`'s top-level window is on the screen: at its next paint, which the
// toolkit makes only after the window manager has mapped it with its final size. At once when
// there is no owner; as soon as the owner is hidden or destroyed while waiting.
void WhenOnScreen(wxWindow* owner, std::function<void()> then);

// A modal message box over `owner` (centred on it), shown once the owner is on the screen;
// returns at once.
void MessageBox(wxWindow* owner, const wxString& text, const wxString& caption, long style);

// The toolkit's message boxes for logged errors and messages, held back until the program's top
// window is on the screen, then shown over it.
class LogBoxes : public wxLogGui {
 public:
  void Flush() override;
};

}  // namespace owned
