#include "uibase/OwnedWindow.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <utility>

namespace owned {

namespace {

wxRect DisplayArea(const wxWindow* window) {
  const int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
  return wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
}

// Waits for the first paint in the owner's window after it was asked for (or for its hiding),
// then runs the action from the event loop, outside the handler that painted.
class OnScreenWaiter : public wxEventFilter {
 public:
  OnScreenWaiter(wxWindow* owner, std::function<void()> then) : owner_(owner), then_(std::move(then)) {
    wxEvtHandler::AddFilter(this);
    // A window that is on the screen already paints again at once; one not yet mapped paints
    // when it is.
    if (owner->IsShown()) owner->Refresh();
  }

  int FilterEvent(wxEvent& event) override {
    if (finished_) return Event_Skip;
    if (!owner_) {
      Finish();
      return Event_Skip;
    }
    const wxEventType type = event.GetEventType();
    if (type != wxEVT_PAINT && type != wxEVT_SHOW) return Event_Skip;
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!window) return Event_Skip;
    if (type == wxEVT_SHOW) {
      if (window == owner_ && !static_cast<wxShowEvent&>(event).IsShown()) Finish();
    } else if (wxGetTopLevelParent(window) == owner_) {
      Finish();
    }
    return Event_Skip;
  }

 private:
  void Finish() {
    finished_ = true;
    wxTheApp->CallAfter([this] {
      wxEvtHandler::RemoveFilter(this);
      const std::function<void()> then = std::move(then_);
      delete this;
      then();
    });
  }

  wxWeakRef<wxWindow> owner_;
  std::function<void()> then_;
  bool finished_ = false;
};

}  // namespace

wxPoint CentredIn(const wxRect& area, const wxSize& size) {
  return {area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2};
}

wxPoint CentreOnOwner(const wxRect& owner, const wxRect&, const wxSize& size) { return CentredIn(owner, size); }

wxPoint CentreOnScreen(const wxRect&, const wxRect& display, const wxSize& size) { return CentredIn(display, size); }

void WhenOnScreen(wxWindow* owner, std::function<void()> then) {
  wxWindow* top = owner ? wxGetTopLevelParent(owner) : nullptr;
  if (!top || !wxTheApp) {
    then();
    return;
  }
  new OnScreenWaiter(top, std::move(then));
}

void Show(wxTopLevelWindow* window, wxWindow* owner, Placement place) {
  // Keys and commands of the window are its own: without this a frame's unhandled keys and
  // commands travel on to its parent, the main window.
  window->SetExtraStyle(window->GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  wxWeakRef<wxTopLevelWindow> shown(window);
  wxWeakRef<wxWindow> top(owner ? wxGetTopLevelParent(owner) : nullptr);
  WhenOnScreen(owner, [shown, top, place] {
    if (!shown || shown->IsBeingDeleted()) return;
    const wxRect display = DisplayArea(top ? top.get() : nullptr);
    // The owner's frame is read only now: before it is mapped it has not its final size.
    const wxRect frame = top && top->IsShown() ? top->GetScreenRect() : display;
    shown->SetPosition(place(frame, display, shown->GetSize()));
    shown->Show();
    shown->Raise();
  });
}

void MessageBox(wxWindow* owner, const wxString& text, const wxString& caption, long style) {
  wxWindow* parent = owner ? wxGetTopLevelParent(owner) : nullptr;
  if (parent && !parent->IsShown()) parent = nullptr;  // a hidden owner would hold the box back for good
  wxWeakRef<wxWindow> top(parent);
  WhenOnScreen(parent, [top, text, caption, style] {
    wxMessageDialog box(top && top->IsShown() ? top.get() : nullptr, text, caption, style | wxCENTRE);
    box.ShowModal();
  });
}

namespace {
// The top window the log's boxes have been seen to wait for, and whether a wait runs.
wxWeakRef<wxWindow> logOwnerOnScreen;
bool logWaiting = false;
}  // namespace

void LogBoxes::Flush() {
  wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  if (m_bHasMessages && top && top->IsShown() && logOwnerOnScreen.get() != top) {
    if (!logWaiting) {
      logWaiting = true;
      wxWeakRef<wxWindow> owner(top);
      WhenOnScreen(top, [owner] {
        logWaiting = false;
        logOwnerOnScreen = owner.get();
        wxLog::FlushActive();
      });
    }
    return;  // the messages stay queued
  }
  wxLogGui::Flush();
}

}  // namespace owned
