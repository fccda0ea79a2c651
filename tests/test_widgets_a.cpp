// The kit's buttons, check box, sliders, static controls and settings panels in real windows
// under the virtual display: input sequences go through each control's own event processing
// (and, in one test, through the X server's pointer), posted events are delivered by the event
// loop, and the themes are checked on the pixels the windows actually show.
//
// Every test starts an X server of its own: on a shared one, a test running beside it could
// hold the pointer grab (and so take this test's clicks and lost captures) or cover the pixels
// it reads.

#include "uibase/UiDefinitions.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestOwner.h"
#include "tests/support/XInput.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikCheckBox.h"
#include "widgets/OrvikSettingsPanel.h"
#include "widgets/OrvikSlider.h"
#include "widgets/OrvikStatic.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Turns a failed toolkit assertion into a test failure instead of a dialog or an abort.
// ADD_FAILURE is non-fatal, so the test keeps running and reports its own checks too.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "toolkit assertion " << file << ":" << line << " in " << func << ": " << cond << " " << msg;
}

// A copy of the event's fields, because the event object does not outlive its handler. The tests
// only compare the object pointer for identity, and they do so before the control is destroyed.
struct Posted {
  wxEventType type;
  int id;
  int value;
  wxObject* object;
};

// Run turns every kind but LoseCapture into one mouse event on the control.
enum class Op { Down, Up, Move, Enter, Leave, LoseCapture };
// The position is relative to the control's own corner and may lie outside it, as it does when a
// captured pointer is dragged away.
struct Step {
  Op op;
  int x = 0, y = 0;
};
Step Down(int x, int y) { return {Op::Down, x, y}; }
Step Up(int x, int y) { return {Op::Up, x, y}; }
Step Move(int x, int y) { return {Op::Move, x, y}; }
const Step Enter{Op::Enter};
const Step Leave{Op::Leave};
// Hiding a window that holds the pointer breaks the X grab; the toolkit reports it as a lost
// capture, exactly as when another program takes the pointer.
const Step LoseCapture{Op::LoseCapture};

// The square is opaque white, so any other colour found at its pixels in a screenshot was put
// there by the control's tinting.
wxImage WhiteSquare(int side) {
  wxImage image(side, side);
  image.SetRGB(wxRect(0, 0, side, side), 255, 255, 255);
  image.InitAlpha();
  return image;
}

// Holds one themed frame with one panel that fills it, and the controls under test become children
// of that panel. Command events climb from a control to its parent, so the handlers on the panel
// see what the controls send. Tests that loop over cases clear the recorded lists at the start of
// each case, since nothing else empties them.
class WidgetsA : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display has to be chosen before the toolkit starts, because the toolkit connects to it
    // during startup.
    testenv::UsePrivateDisplay();
    testenv::StartToolkit();
    // The PNG handler among these is needed by TheKitShowsBothThemes, which saves its screenshots.
    wxInitAllImageHandlers();
    wxSetAssertHandler(FailOnAssert);
    // The frame is a plain pointer because the toolkit deletes its windows itself: Destroy in
    // TearDown takes the frame, the panel and the remaining controls with it.
    frame = new testenv::TestOwner("t");
    panel = new wxPanel(frame);
    frame->RegisterThemedWindow(panel);
    panel->Bind(wxEVT_BUTTON, &WidgetsA::Record, this);
    panel->Bind(wxEVT_CHECKBOX, &WidgetsA::Record, this);
    panel->Bind(wxEVT_SLIDER, &WidgetsA::Record, this);
    // These events get a list of their own, so a test can tell the slider's immediate change
    // notice from the wxEVT_SLIDER it posts.
    panel->Bind(EVT_SLIDER_CHANGED, [this](wxCommandEvent& e) {
      changed.push_back({e.GetEventType(), e.GetId(), e.GetInt(), e.GetEventObject()});
    });
    // Out of the way of the windows that tests read pixels from or move the real pointer over.
    Place(wxRect(1100, 450, 800, 600));
    frame->Show();
    testenv::PumpEvents(100);
  }

  void TearDown() override {
    // Destroying a top-level window only queues its deletion, which happens once the event loop
    // runs. The pump completes it while the fixture that the panel's handlers point to still
    // exists, and before the assertion handler is put back, so an assertion during destruction
    // still fails the test.
    frame->Destroy();
    testenv::PumpEvents(20);
    wxSetDefaultAssertHandler();
  }

  void Place(const wxRect& rect) {
    frame->SetSize(rect);
    // The panel is sized by hand so that its coordinates are right at once, without waiting for
    // the frame's size event.
    panel->SetSize(frame->GetClientSize());
  }

  void Record(wxCommandEvent& e) {
    posted.push_back({e.GetEventType(), e.GetId(), e.GetInt(), e.GetEventObject()});
    // Skipping lets the event go on to later handlers as if the fixture were not listening.
    e.Skip();
  }

  // Each step goes through the control's own handlers; then the posted events arrive.
  void Run(wxWindow* control, const std::vector<Step>& steps) {
    // Whether the left button counts as down, for the events' m_leftDown. It starts as false in
    // each call, so a drag has to fit into a single Run; a second call would begin its motion with
    // the button up.
    bool held = false;
    for (const Step& s : steps) {
      // This step sends no mouse event. The pump between hiding and showing lets the lost capture
      // arrive before the next step, and held stays as it was, so a Move after it still claims the
      // button is down. A drag must therefore end through the control's own state.
      if (s.op == Op::LoseCapture) {
        control->Hide();
        testenv::PumpEvents(50);
        control->Show();
        continue;
      }
      // LoseCapture has already left the loop body, so the last branch can only be Leave.
      const wxEventType type = s.op == Op::Down    ? wxEVT_LEFT_DOWN
                               : s.op == Op::Up    ? wxEVT_LEFT_UP
                               : s.op == Op::Move  ? wxEVT_MOTION
                               : s.op == Op::Enter ? wxEVT_ENTER_WINDOW
                                                   : wxEVT_LEAVE_WINDOW;
      if (s.op == Op::Down) held = true;
      if (s.op == Op::Up) held = false;
      wxMouseEvent event(type);
      event.SetPosition(wxPoint(s.x, s.y));
      event.SetEventObject(control);
      event.SetId(control->GetId());
      event.m_leftDown = held;
      // The handlers run inside this call, but whatever they post stays queued until the pump
      // after the loop. Posted events of a whole sequence thus arrive together, in the order they
      // were posted.
      control->HandleWindowEvent(event);
    }
    testenv::PumpEvents(30);
  }

  // Returns the ints of one event type in order of arrival. It reads posted only, so
  // EVT_SLIDER_CHANGED is never found here.
  std::vector<int> Values(wxEventType type) const {
    std::vector<int> out;
    for (const auto& p : posted)
      if (p.type == type) out.push_back(p.value);
    return out;
  }

  testenv::TempHome home;
  testenv::TestOwner* frame = nullptr;
  wxPanel* panel = nullptr;
  std::vector<Posted> posted, changed;
};

// ---- buttons ---------------------------------------------------------------------------------

struct ButtonCase {
  const char* name;
  std::vector<Step> steps;
  // How many wxEVT_BUTTON events the panel must receive for the whole sequence.
  int clicks;
  int fillSlot;  // body colour afterwards
};

// As the rows show, slot 1 is the idle body, 2 the hovered and 5 the pressed one. A release
// outside still counts as a click here, in contrast to OrvikSettingsButton, while a lost capture
// cancels the press, so the release that follows it posts nothing.
TEST_F(WidgetsA, ButtonPostsOneClickPerPressOnIt) {
  const std::vector<ButtonCase> cases = {
      {"click", {Enter, Down(50, 15), Up(50, 15)}, 1, 2},
      {"press, move off and release outside", {Enter, Down(50, 15), Leave, Up(300, 200)}, 1, 2},
      {"two clicks", {Enter, Down(50, 15), Up(50, 15), Down(50, 15), Up(50, 15)}, 2, 2},
      {"a press alone", {Enter, Down(50, 15)}, 0, 5},
      {"release without a press", {Enter, Up(50, 15)}, 0, 2},
      {"lost capture, then release", {Enter, Down(50, 15), LoseCapture, Up(50, 15)}, 0, 2},
      {"leave without a press", {Enter, Leave}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    auto* button = new OrvikButton(frame, panel, 1234, "Start", wxPoint(10, 10), wxSize(100, 30));
    Run(button, c.steps);
    // An assertion rather than an expectation: a wrong count ends the whole test, not just this
    // case.
    ASSERT_EQ(posted.size(), std::size_t(c.clicks));
    for (const auto& p : posted) {
      EXPECT_EQ(p.type, wxEVT_BUTTON);
      EXPECT_EQ(p.id, wxID_ANY);  // not the button's own id
      EXPECT_EQ(p.object, button);
    }
    EXPECT_EQ(button->GetColour(), frame->themePalette[c.fillSlot]);
    // Only the row that never releases ends in slot 5, and its button may still hold the pointer.
    if (c.fillSlot != 5) {
      EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    }
    // The toolkit asserts when a window is destroyed while it holds the capture, and FailOnAssert
    // would turn that into a failure.
    if (button->HasCapture()) button->ReleaseMouse();
    button->Destroy();
  }
}

TEST_F(WidgetsA, ButtonWithoutOwnerKeepsTheClassicPaletteAndStillClicks) {
  // The owner's theme is changed first, so a button that wrongly took its colours from the frame
  // would show the light palette instead of the classic one.
  frame->ApplyTheme(LightPalette);
  auto* button = new OrvikButton(nullptr, panel, wxID_ANY, "Own", wxPoint(10, 10), wxSize(100, 30));
  EXPECT_EQ(button->GetColour(), ClassicPalette[1]);
  // Without an owner the button must not appear in any frame's list, or a later theme change would
  // reach it.
  for (const auto& ref : frame->themedWindows) EXPECT_NE(ref.get(), button);
  Run(button, {Enter, Down(5, 5), Up(5, 5)});
  EXPECT_EQ(Values(wxEVT_BUTTON).size(), 1u);
  // The sequence never leaves the button, so it ends hovered, in slot 2, and it stays hovered for
  // the next Run.
  EXPECT_EQ(button->GetColour(), ClassicPalette[2]);
  // A pressed button looks like an idle one under the classic palette (slots 5 and 1 agree).
  Run(button, {Down(5, 5)});
  EXPECT_EQ(button->GetColour(), ClassicPalette[1]);
  // Ends the press, so that TearDown does not destroy a button that is still held.
  Run(button, {Up(5, 5)});
}

// A click needs both halves on the button: a release without a press and a press released at (400,
// 300) both post nothing. After a completed click the fill is back at slot 1 even though the
// pointer never left, whereas OrvikButton stays at slot 2.
TEST_F(WidgetsA, SettingsButtonClicksOnlyOnAReleaseOverItAfterAPressOnIt) {
  const std::vector<ButtonCase> cases = {
      {"click", {Enter, Down(20, 10), Up(20, 10)}, 1, 1},
      {"release without a press", {Enter, Up(20, 10)}, 0, 2},
      // The pointer's own grab brings the release back here, outside the button.
      {"press and release outside", {Enter, Down(20, 10), Leave, Up(400, 300)}, 0, 1},
      {"press alone", {Enter, Down(20, 10)}, 0, 5},
      {"hover", {Enter}, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    auto* button =
        new OrvikSettingsButton(frame, panel, 77, "General", wxPoint(10, 10), wxSize(150, 30), wxIcon());
    EXPECT_FALSE(button->GetWindowStyle() & wxTAB_TRAVERSAL);
    Run(button, c.steps);
    ASSERT_EQ(posted.size(), std::size_t(c.clicks));
    for (const auto& p : posted) {
      EXPECT_EQ(p.type, wxEVT_BUTTON);
      EXPECT_EQ(p.id, wxID_ANY);
      EXPECT_EQ(p.object, button);
    }
    EXPECT_EQ(button->fill, frame->themePalette[c.fillSlot]);
    button->Destroy();
  }
}

TEST_F(WidgetsA, IconButtonPostsToItsParentOnThePressWithItsOwnId) {
  auto* button = new OrvikIconButton(frame, panel, 555, wxDefaultPosition, wxDefaultSize, WhiteSquare(24));
  // With the default size the button comes out two pixels larger than its image in each direction,
  // here 24 + 2 = 26.
  EXPECT_EQ(button->GetSize(), wxSize(26, 26));
  // An event sent to the button itself would pass this handler on its way up to the panel, so an
  // empty list proves that the button hands it straight to its parent.
  std::vector<int> onButton;
  button->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { onButton.push_back(e.GetId()); });

  // There is no release in this sequence, so the one event recorded below can only come from the
  // press.
  Run(button, {Enter, Down(13, 13)});
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, 555);
  EXPECT_EQ(posted[0].object, button);
  EXPECT_TRUE(onButton.empty());  // it went to the parent, not through the button
  EXPECT_EQ(wxWindow::GetCapture(), nullptr);

  // The list is not cleared in between: the count has to stay at 1 through two releases and a
  // leave.
  Run(button, {Up(13, 13), Up(13, 13), Leave});
  EXPECT_EQ(posted.size(), 1u);
}

// The three queries differ: the first asks about the window itself, the second also counts its
// children, and the third is about reaching it with the Tab key. A control with a focusable child
// could pass the first and fail the second.
TEST_F(WidgetsA, PushControlsNeverTakeTheKeyboardFocus) {
  std::vector<wxWindow*> controls = {
      new OrvikButton(frame, panel, wxID_ANY, "a", wxPoint(0, 0), wxSize(50, 20)),
      new OrvikSettingsButton(frame, panel, wxID_ANY, "b", wxPoint(0, 30), wxSize(50, 20), wxIcon()),
      new OrvikIconButton(frame, panel, wxID_ANY, wxPoint(0, 60), wxDefaultSize, WhiteSquare(8)),
      new OrvikCheckBox(frame, panel, wxID_ANY, "", false, wxPoint(0, 90)),
      new OrvikSlider(frame, wxID_ANY, 0, 0, 10, wxDefaultPosition, wxDefaultSize, panel),
      new OrvikStaticBox(frame, panel, wxID_ANY, "box", wxPoint(0, 120), wxSize(80, 40), wxVERTICAL),
  };
  for (wxWindow* w : controls) {
    EXPECT_FALSE(w->AcceptsFocus());
    EXPECT_FALSE(w->AcceptsFocusRecursively());
    EXPECT_FALSE(w->AcceptsFocusFromKeyboard());
  }
}

// ---- check box -------------------------------------------------------------------------------

TEST_F(WidgetsA, CheckBoxTogglesOnAReleaseOverItAfterAPressOnIt) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // The ints of the wxEVT_CHECKBOX events in order, 1 for checked and 0 for unchecked; two
    // clicks on an unchecked box give 1, 0.
    std::vector<int> posted;
    bool value;
  };
  const std::vector<Case> cases = {
      {"click checks", {Down(10, 14), Up(10, 14)}, {1}, true},
      {"two clicks check and uncheck", {Down(10, 14), Up(10, 14), Down(10, 14), Up(10, 14)}, {1, 0}, false},
      {"release without a press", {Up(10, 14)}, {}, false},
      {"press and release outside", {Down(10, 14), Up(300, 300)}, {}, false},
      {"press outside-released, then a bare release", {Down(10, 14), Up(300, 300), Up(10, 14)}, {}, false},
  };
  // The last case guards the pressed state: its first release lands outside and must clear the
  // press, or the bare release that follows would toggle the box.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    auto* box = new OrvikCheckBox(frame, panel, 4321, "Mirror", false, wxPoint(10, 10), wxSize(100, 28));
    Run(box, c.steps);
    EXPECT_EQ(Values(wxEVT_CHECKBOX), c.posted);
    for (const auto& p : posted) {
      EXPECT_EQ(p.id, 4321);
      EXPECT_EQ(p.object, box);
    }
    EXPECT_EQ(box->GetValue(), c.value);
    box->Destroy();
  }
}

TEST_F(WidgetsA, CheckBoxSetValuePostsNothingAndItsBestSizeFollowsTheLabel) {
  auto* box = new OrvikCheckBox(frame, panel, wxID_ANY, "", false);
  EXPECT_TRUE(box->tick.IsOk());
  EXPECT_EQ(box->tick.GetWidth(), 32);
  box->SetValue(true);
  // A posted event would only arrive through the event loop, so the list means nothing until it
  // has run.
  testenv::PumpEvents(30);
  EXPECT_TRUE(box->GetValue());
  EXPECT_TRUE(posted.empty());
  // Without a label the best size is a 20 pixel square plus 8 in each direction, and the gap of 5
  // before the text is left out.
  EXPECT_EQ(box->GetBestSize(), wxSize(28, 28));

  auto* labelled = new OrvikCheckBox(frame, panel, wxID_ANY, "Show the grid", false);
  // The text is measured on the control with a 10 point default font, because the real extent
  // depends on the fonts installed and cannot be a fixed number here.
  wxClientDC dc(labelled);
  dc.SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  const wxSize text = dc.GetTextExtent("Show the grid");
  // Width is the box, the text, the gap of 5 and the 8 around it; height is the taller of box and
  // text plus 8.
  EXPECT_EQ(labelled->GetBestSize(), wxSize(20 + text.x + 5 + 8, std::max(20, text.y) + 8));
}

// ---- sliders ---------------------------------------------------------------------------------

TEST_F(WidgetsA, SliderSettersClampAndReportAsTheySay) {
  auto* slider = new OrvikSlider(frame, 99, 10, 0, 200, wxDefaultPosition, wxDefaultSize, panel);
  EXPECT_EQ(slider->GetSize().y, 15);
  EXPECT_EQ(slider->GetBestSize(), wxSize(100, 15));

  // The event carries the 250 that was asked for, while the stored value stops at the maximum of
  // 200. A listener that needs the real position has to read it from the slider.
  slider->SetValue(250);
  // Processed at once, before any event loop runs, with the value as asked.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].id, 99);
  EXPECT_EQ(changed[0].value, 250);
  EXPECT_EQ(changed[0].object, slider);
  EXPECT_EQ(slider->value, 200);
  slider->SetValue(-3);
  EXPECT_EQ(slider->value, 0);

  changed.clear();
  // In contrast to SetValue, ChangeValue raises the maximum to fit a larger value and sends no
  // event. Below the minimum it clamps, so -5 gives 0.
  slider->ChangeValue(250);
  EXPECT_EQ(slider->maxValue, 250);
  EXPECT_EQ(slider->value, 250);
  slider->ChangeValue(-5);
  EXPECT_EQ(slider->value, 0);
  slider->ChangeValue(120);
  // Lowering the maximum does not pull the value back: 120 stays although the range now ends at
  // 100, and the repaint below has to cope with it.
  slider->SetMax(100);
  EXPECT_EQ(slider->value, 120);
  slider->Update();
  testenv::PumpEvents(30);
  EXPECT_TRUE(changed.empty());
  // This list was never cleared in this test, so it also shows that the earlier SetValue calls
  // posted no wxEVT_SLIDER.
  EXPECT_TRUE(posted.empty());
}

struct SliderCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<int> events;  // the ints of wxEVT_SLIDER, and of EVT_SLIDER_CHANGED alike
  int value;
};

// Each case starts at 30, so an untouched slider ends there. In the drag, x = 60 and 110 give 50
// and 100, x = -50 is held at 0 and x = 500 at 200; the release adds no event. After the lost
// capture the motion to 150 is ignored although its event still reports the button as down.
TEST_F(WidgetsA, SliderFollowsPressAndDrag) {
  // 220 wide: the track is 200 pixels for 0..200, so a pointer at x gives x - 10.
  const std::vector<SliderCase> cases = {
      {"press at the track start", {Down(10, 7), Up(10, 7)}, {0}, 0},
      {"press at the track end", {Down(210, 7), Up(210, 7)}, {200}, 200},
      {"drag beyond both ends", {Down(60, 7), Move(110, 7), Move(-50, 7), Move(500, 7), Up(500, 7)},
       {50, 100, 0, 200}, 200},
      {"motion without a press", {Move(60, 7), Move(100, 7)}, {}, 30},
      {"release without a press", {Up(60, 7)}, {}, 30},
      {"lost capture ends the drag", {Down(60, 7), LoseCapture, Move(150, 7), Up(150, 7)}, {50}, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    changed.clear();
    auto* slider = new OrvikSlider(frame, 42, 30, 0, 200, wxDefaultPosition, wxSize(220, 15), panel);
    Run(slider, c.steps);
    EXPECT_EQ(Values(wxEVT_SLIDER), c.events);
    for (const auto& p : posted) {
      // The posted wxEVT_SLIDER carries no id of its own, so a listener has to go by the event
      // object; EVT_SLIDER_CHANGED below does carry the slider's id.
      EXPECT_EQ(p.id, wxID_ANY);
      EXPECT_EQ(p.object, slider);
    }
    std::vector<int> changedValues;
    for (const auto& p : changed) {
      changedValues.push_back(p.value);
      EXPECT_EQ(p.id, 42);
    }
    EXPECT_EQ(changedValues, c.events);
    EXPECT_EQ(slider->value, c.value);
    EXPECT_FALSE(slider->dragging);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    slider->Destroy();
  }
}

// There are two ways to a zero or negative divisor: a range whose ends are equal, and a window
// narrower than the 10 pixel margins on both sides of the track, such as 10 - 20 = -10. Both are
// tried on both kinds of slider.
TEST_F(WidgetsA, SlidersNeverDivideByZero) {
  auto* flat = new OrvikSlider(frame, wxID_ANY, 5, 5, 5, wxDefaultPosition, wxSize(220, 15), panel);
  Run(flat, {Down(100, 7), Move(150, 7), Up(150, 7)});
  EXPECT_EQ(flat->value, 5);
  // The press and the motion each post the only value there is; the release posts none.
  EXPECT_EQ(Values(wxEVT_SLIDER), (std::vector<int>{5, 5}));

  auto* narrow = new OrvikSlider(frame, wxID_ANY, 3, 0, 100, wxDefaultPosition, wxSize(10, 15), panel);
  Run(narrow, {Down(5, 7), Up(5, 7)});
  // With no track to measure against, a press gives the minimum, so the value drops from 3 to 0.
  EXPECT_EQ(narrow->value, 0);

  auto* video = new OrvikVideoSlider(frame, panel, wxID_ANY, 7, 7, 7, wxDefaultPosition, wxSize(300, 25));
  video->SetVideoInfo(30, 0);
  Run(video, {Down(3, 12), Move(200, 12), Up(200, 12), Down(150, 12), Up(150, 12)});
  EXPECT_EQ(video->inFrame.load(), 7);
  EXPECT_EQ(video->value, 7);

  auto* squeezed = new OrvikVideoSlider(frame, panel, wxID_ANY, 0, 0, 300, wxDefaultPosition, wxSize(12, 25));
  Run(squeezed, {Down(5, 12), Move(9, 12), Up(9, 12)});
  EXPECT_EQ(squeezed->inFrame.load(), 0);
  // Painting also turns values into positions, so each slider is made to repaint with its
  // degenerate range or width.
  for (wxWindow* w : {static_cast<wxWindow*>(flat), static_cast<wxWindow*>(narrow), static_cast<wxWindow*>(video),
                      static_cast<wxWindow*>(squeezed)}) {
    w->Refresh();
    w->Update();
  }
  testenv::PumpEvents(30);
}

// The expected fields describe the slider after the sequence; events holds the ints of
// wxEVT_SLIDER, and only a press off the markers produces one.
struct VideoCase {
  const char* name;
  int startValue;
  std::vector<Step> steps;
  int inFrame, outFrame, value;
  std::vector<int> events;
};

// A pointer at x = 300 is 290 of 580 pixels along, which is frame 150. Dragging the in marker
// there pushes a value of 0 up to 150, and dragging it back to 0 leaves the value behind. Dragging
// the out marker there pulls 200 down to 150. Moved on to x = 500, the in marker would reach frame
// 253 but stops at the out marker's 150. No marker drag posts an event.
TEST_F(WidgetsA, VideoSliderMarkersAndValueShareTheTrack) {
  // 600 wide, frames 0..300: track x = 10 + trunc(580 * f / 300); markers are 15 wide and
  // centred there (the in marker at frame 0 covers x 3..17, the out marker at 300 x 583..597).
  const std::vector<VideoCase> cases = {
      {"in marker dragged fully left is frame 0", 0, {Down(10, 12), Move(300, 12), Move(-100, 12), Up(-100, 12)},
       0, 300, 150, {}},
      {"out marker left of the value pulls it back", 200, {Down(590, 12), Move(300, 12), Up(300, 12)}, 0, 150, 150,
       {}},
      {"in marker cannot pass the out marker", 0,
       {Down(590, 12), Move(300, 12), Up(300, 12), Down(10, 12), Move(500, 12), Up(500, 12)}, 150, 150, 150, {}},
      {"a press on a marker leaves the value", 100, {Down(12, 12), Up(12, 12)}, 0, 300, 100, {}},
      {"a press elsewhere moves the value", 0, {Down(300, 12), Up(300, 12)}, 0, 300, 150, {150}},
      {"a lost capture ends the marker drag", 0, {Down(10, 12), Move(300, 12), LoseCapture, Move(400, 12)}, 150,
       300, 150, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    changed.clear();
    auto* slider = new OrvikVideoSlider(frame, panel, 8, c.startValue, 0, 300, wxDefaultPosition, wxSize(600, 25));
    Run(slider, c.steps);
    EXPECT_EQ(slider->inFrame.load(), c.inFrame);
    EXPECT_EQ(slider->outFrame.load(), c.outFrame);
    EXPECT_EQ(slider->value, c.value);
    EXPECT_EQ(Values(wxEVT_SLIDER), c.events);
    EXPECT_EQ(changed.size(), c.events.size());
    // This holds for the lost capture case as well, which has no release to end the drag.
    EXPECT_EQ(slider->draggedMarker, nullptr);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    slider->Destroy();
  }
}

TEST_F(WidgetsA, VideoSliderMarkersStayOnTheirFramesWhenResized) {
  auto* slider = new OrvikVideoSlider(frame, panel, wxID_ANY, 0, 0, 300, wxDefaultPosition, wxSize(600, 25));
  slider->SetVideoInfo(30, 120);
  EXPECT_EQ(slider->inFrame.load(), 0);
  EXPECT_EQ(slider->outFrame.load(), 120);
  // A marker's x is its left edge: the track position less 7, half of its width of 15 rounded
  // down.
  EXPECT_EQ(slider->startMarker.x, 10 - 7);
  // The out marker moves to 120 but the track still spans 0 to 300, so it sits at 10 + 232 - 7 =
  // 235.
  EXPECT_EQ(slider->endMarker.x, 10 + 580 * 120 / 300 - 7);

  // On that unchanged track x = 300 still means frame 150, which lies past the out marker at 120.
  Run(slider, {Down(10, 12), Move(300, 12), Up(300, 12)});
  ASSERT_EQ(slider->inFrame.load(), 120);  // held at the out marker
  slider->SetVideoInfo(30, 300);
  // The press at x = 10 finds the in marker only because SetVideoInfo put it back to frame 0; at
  // frame 120 it would be drawn around x = 242.
  Run(slider, {Down(10, 12), Move(300, 12), Up(300, 12)});
  ASSERT_EQ(slider->inFrame.load(), 150);

  slider->SetSize(wxSize(1200, 25));
  slider->Refresh();
  // Forces the repaint at the new width before the marker positions are read.
  slider->Update();
  testenv::PumpEvents(30);
  // The track is now 1180 wide; frame 150 sits at its middle.
  EXPECT_EQ(slider->startMarker.x, 10 + 590 - 7);
  EXPECT_EQ(slider->endMarker.x, 10 + 1180 - 7);

  // The marker is grabbed where it is now drawn, and keeps following the track.
  posted.clear();
  const int valueBefore = slider->value;
  // The in marker now covers x 593 to 607, so the press at 600 takes it. At x = 305 the pointer is
  // 295 of 1180 pixels along, a quarter of the track, which is frame 75. Moving below the value
  // leaves the value alone.
  Run(slider, {Down(600, 12), Move(305, 12), Up(305, 12)});
  EXPECT_EQ(slider->inFrame.load(), 75);
  EXPECT_EQ(slider->value, valueBefore);
  EXPECT_TRUE(posted.empty());
}

// ---- static controls -------------------------------------------------------------------------

TEST_F(WidgetsA, StaticControlsTakeTheirNamesAndRegisterAsTheySay) {
  auto* text = new OrvikStaticText(frame, panel, wxID_ANY, "Delay");
  auto* box = new OrvikStaticBox(frame, panel, wxID_ANY, "Speed", wxDefaultPosition, wxSize(200, 80), wxHORIZONTAL);
  auto* bitmap = new OrvikStaticBitmap(frame, panel, wxID_ANY, wxBitmapBundle(wxBitmap(WhiteSquare(16))));
  auto* page = new OrvikSettingsPanelBackground(frame, panel, wxID_ANY);
  auto* card = new OrvikSettingsPanel(frame, page, wxID_ANY);
  EXPECT_EQ(text->GetName(), "staticText");
  EXPECT_EQ(bitmap->GetName(), "staticBitmap");
  EXPECT_EQ(box->GetName(), "panel");
  EXPECT_EQ(page->GetName(), "panel");
  EXPECT_TRUE(page->HasFlag(wxVSCROLL));
  EXPECT_EQ(text->GetForegroundColour(), frame->themePalette[4]);
  EXPECT_EQ(box->innerSizer->GetOrientation(), wxHORIZONTAL);

  // Looks a window up in the owner's list of windows that follow its theme.
  auto registered = [&](wxWindow* w) {
    for (const auto& ref : frame->themedWindows)
      if (ref.get() == w) return true;
    return false;
  };
  EXPECT_TRUE(registered(text));
  EXPECT_TRUE(registered(page));
  EXPECT_TRUE(registered(card));
  // The box and the bitmap do not register themselves, so code that wants a bitmap to follow the
  // theme has to call RegisterThemedWindow, as TheKitShowsBothThemes does.
  EXPECT_FALSE(registered(box));
  EXPECT_FALSE(registered(bitmap));
}

// ---- pixels ----------------------------------------------------------------------------------

// What the window shows on the screen, read back from the X server.
wxImage Grab(wxWindow* window) {
  // Raising the parent frame keeps other windows off the pixels, and the pump gives the server
  // time to show the repainted content.
  window->GetParent()->Raise();
  testenv::PumpEvents(60);
  const wxSize size = window->GetClientSize();
  wxBitmap bitmap(size.x, size.y, 24);
  {
    // The inner block ends the memory DC's hold on the bitmap before the bitmap is converted; a
    // bitmap still selected into a DC may not be complete.
    wxMemoryDC memory(bitmap);
    wxClientDC screen(window);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
  }
  return bitmap.ConvertToImage();
}

wxColour Pixel(const wxImage& image, wxPoint p) {
  return wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
}

// Colours are compared as text so that a failure prints readable channel values. Alpha is left
// out.
std::string Name(const wxColour& c) {
  return std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," + std::to_string(c.Blue());
}

// True when some pixel in the rectangle is within `tolerance` of the colour on every channel.
bool Shows(const wxImage& image, const wxRect& rect, const wxColour& colour, int tolerance) {
  // GetBottom and GetRight are the last row and column inside the rectangle, hence the inclusive
  // bounds. The rectangle has to lie within the image.
  for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
    for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x)
      if (std::abs(image.GetRed(x, y) - colour.Red()) <= tolerance &&
          std::abs(image.GetGreen(x, y) - colour.Green()) <= tolerance &&
          std::abs(image.GetBlue(x, y) - colour.Blue()) <= tolerance)
        return true;
  return false;
}

// A macro rather than a function, so that a failure names the line of the check itself. The point
// is evaluated several times, so it must have no side effects.
#define EXPECT_PIXEL(image, point, colour) \
  EXPECT_EQ(Name(Pixel(image, point)), Name(colour)) << "at " << (point).x << "," << (point).y

// Control positions are fixed in panel coordinates, and the points checked further down are
// derived from them: the icon at x = 390 is sampled at 403, its middle. Moving a control means
// moving its points too.
TEST_F(WidgetsA, TheKitShowsBothThemes) {
  Place(wxRect(0, 0, 600, 280));
  auto* button = new OrvikButton(frame, panel, wxID_ANY, "Start", wxPoint(10, 10), wxSize(100, 30));
  new OrvikButton(nullptr, panel, wxID_ANY, "Own", wxPoint(120, 10), wxSize(100, 30));
  new OrvikSettingsButton(frame, panel, wxID_ANY, "General", wxPoint(230, 10), wxSize(150, 30), wxIcon());
  new OrvikIconButton(frame, panel, wxID_ANY, wxPoint(390, 10), wxDefaultSize, WhiteSquare(24));
  new OrvikCheckBox(frame, panel, wxID_ANY, "", true, wxPoint(430, 10), wxSize(28, 28));
  new OrvikCheckBox(frame, panel, wxID_ANY, "", false, wxPoint(470, 10), wxSize(28, 28));
  auto* slider = new OrvikSlider(frame, wxID_ANY, 50, 0, 100, wxDefaultPosition, wxSize(200, 15), panel);
  slider->Move(10, 50);
  auto* video = new OrvikVideoSlider(frame, panel, wxID_ANY, 150, 0, 300, wxDefaultPosition, wxSize(300, 25));
  video->Move(230, 50);
  auto* text = new OrvikStaticText(frame, panel, wxID_ANY, "Delay", wxPoint(10, 90));
  auto* box = new OrvikStaticBox(frame, panel, wxID_ANY, "Speed", wxPoint(100, 90), wxSize(200, 80), wxHORIZONTAL);
  box->innerSizer->Add(new OrvikStaticText(frame, box, wxID_ANY, "1.0x"), 0, wxALL, 4);
  box->Layout();
  auto* picture = new OrvikStaticBitmap(frame, panel, wxID_ANY, wxBitmapBundle(wxBitmap(WhiteSquare(24))),
                                        wxPoint(320, 90));
  frame->RegisterThemedWindow(picture);  // as its owners do
  auto* page = new OrvikSettingsPanelBackground(frame, panel, wxID_ANY, wxPoint(360, 90), wxSize(230, 180));
  auto* card = new OrvikSettingsPanel(frame, page, wxID_ANY, wxPoint(10, 10), wxSize(200, 100));
  new OrvikStaticText(frame, card, wxID_ANY, "Camera", wxPoint(10, 10));
  // Disabled while the pointer was on it, as after a click that sends.
  auto* off = new OrvikButton(frame, panel, wxID_ANY, "Sent", wxPoint(10, 200), wxSize(100, 30));
  // The disabled button is made hovered first, because the check for a missing outline would prove
  // nothing on a button that had never been entered.
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  enter.SetEventObject(off);
  off->HandleWindowEvent(enter);
  off->Disable();

  for (const char* theme : {"Classic", "Light"}) {
    SCOPED_TRACE(theme);
    const ThemePalette& p = std::string(theme) == "Classic" ? ClassicPalette : LightPalette;
    // The controls are built once and re-themed in place, so the second round also shows that a
    // theme change reaches existing windows.
    frame->ApplyTheme(p);
    ASSERT_EQ(frame->themePalette[1], p[1]);
    panel->Refresh();
    panel->Update();
    const wxImage shot = Grab(panel);
    const std::string lower = std::string(theme) == "Classic" ? "classic" : "light";
    // Saved before the pixel checks, so a picture is there to look at when one of them fails.
    shot.SaveFile(std::string(ORVIK_TEST_OUTPUT_DIR) + "/widgets_a_" + lower + ".png", wxBITMAP_TYPE_PNG);

    EXPECT_PIXEL(shot, wxPoint(590, 40), p[0]);           // the panel
    EXPECT_PIXEL(shot, wxPoint(10, 10), p[0]);            // a button's corner shows its parent
    EXPECT_PIXEL(shot, wxPoint(60, 13), p[1]);            // idle button body
    // The expected colour is the classic one in both rounds, since this button has no owner to
    // take a theme from.
    EXPECT_PIXEL(shot, wxPoint(170, 13), ClassicPalette[1]);  // the button without an owner
    EXPECT_PIXEL(shot, wxPoint(360, 25), p[1]);           // settings button
    EXPECT_PIXEL(shot, wxPoint(403, 23), p[2]);           // icon, tinted
    EXPECT_PIXEL(shot, wxPoint(435, 24), p[2]);           // checked box
    EXPECT_PIXEL(shot, wxPoint(475, 24), p[1]);           // unchecked box
    EXPECT_PIXEL(shot, wxPoint(12, 51), p[0]);            // slider background
    EXPECT_PIXEL(shot, wxPoint(160, 57), p[1]);           // slider track
    // The slider starts at x = 10 and its track is 180 wide, so the knob's centre is at 10 + 10 +
    // 90 = 110.
    EXPECT_PIXEL(shot, wxPoint(110, 57), p[2]);           // knob at 50 of 100
    // The video slider starts at x = 230 with a track of 280, so value 150 of 300 lies at 230 + 10
    // + 140 = 380. The sample at 310 is before it and the one at 450 after it.
    EXPECT_PIXEL(shot, wxPoint(310, 62), p[2]);           // played span
    EXPECT_PIXEL(shot, wxPoint(450, 62), p[1]);           // track after the value
    EXPECT_PIXEL(shot, wxPoint(332, 102), p[2]);          // the picture, tinted
    EXPECT_PIXEL(shot, wxPoint(365, 260), p[5]);          // settings page
    EXPECT_PIXEL(shot, wxPoint(560, 190), p[0]);          // settings card
    const wxRect label(text->GetPosition(), text->GetSize());
    // Glyph edges are blended with the background, so some pixel close to the text colour is
    // enough.
    EXPECT_TRUE(Shows(shot, label, p[4], 12)) << "the label's text colour";
    EXPECT_PIXEL(shot, label.GetTopRight(), p[0]);        // and its parent's background
    EXPECT_EQ(button->GetBackgroundColour(), p[0]);
    // A disabled button: its body halfway to the background, its text dimmed, no hover outline.
    const wxColour body((p[1].Red() + p[0].Red()) / 2, (p[1].Green() + p[0].Green()) / 2,
                        (p[1].Blue() + p[0].Blue()) / 2);
    EXPECT_PIXEL(shot, wxPoint(60, 203), body);
    const wxRect offRect(off->GetPosition(), off->GetSize());
    EXPECT_FALSE(Shows(shot, offRect, p[4], 12)) << "neither its text nor an outline in the text colour";
    // The dimmed text is halfway between the text colour and the button's normal body, not the
    // dimmed body.
    EXPECT_TRUE(Shows(shot, offRect, wxColour((p[4].Red() + p[1].Red()) / 2, (p[4].Green() + p[1].Green()) / 2,
                                              (p[4].Blue() + p[1].Blue()) / 2), 12));
  }
}

TEST_F(WidgetsA, VideoSliderDrawsNoPlayedSpanAtTheMinimum) {
  Place(wxRect(0, 300, 620, 60));
  auto* slider = new OrvikVideoSlider(frame, panel, wxID_ANY, 0, 0, 300, wxDefaultPosition, wxSize(600, 25));
  slider->Move(10, 10);
  // Leaves the in marker at 150; setting the value to 0 then puts the value below the marker, the
  // arrangement in which a span could be drawn by mistake.
  Run(slider, {Down(10, 12), Move(300, 12), Up(300, 12)});  // in marker to 150, value pushed along
  slider->ChangeValue(0);
  slider->Update();
  wxImage shot = Grab(panel);
  // The slider sits at x = 10 in the panel, so 450 and 100 are positions on the slider, to the
  // right and to the left of the in marker. Neither may show the played colour.
  EXPECT_PIXEL(shot, wxPoint(10 + 450, 22), frame->themePalette[1]);
  EXPECT_PIXEL(shot, wxPoint(10 + 100, 22), frame->themePalette[1]);

  // The counter-check: with the marker at 0 and the value at 150, which is x = 300 on the slider,
  // position 100 is inside the played span and 450 is past it.
  slider->inFrame = 0;
  slider->ChangeValue(150);
  slider->Update();
  shot = Grab(panel);
  EXPECT_PIXEL(shot, wxPoint(10 + 100, 22), frame->themePalette[2]);
  EXPECT_PIXEL(shot, wxPoint(10 + 450, 22), frame->themePalette[1]);
}

// ---- the real pointer --------------------------------------------------------------------------

TEST_F(WidgetsA, RealPointerClicksReachTheDrawnControls) {
  Place(wxRect(0, 400, 420, 60));
  auto* button = new OrvikButton(frame, panel, wxID_ANY, "Go", wxPoint(10, 10), wxSize(100, 30));
  auto* box = new OrvikCheckBox(frame, panel, 31, "", false, wxPoint(120, 10), wxSize(28, 28));
  auto* slider = new OrvikSlider(frame, wxID_ANY, 0, 0, 180, wxDefaultPosition, wxSize(200, 15), panel);
  slider->Move(200, 15);
  frame->Raise();
  // The server delivers pointer events only to windows that are on the screen, so the clicks have
  // to wait for that.
  ASSERT_TRUE(testenv::WaitUntil([&] { return slider->IsShownOnScreen(); }));
  xinput::Click(button, wxPoint(50, 15));
  xinput::Click(box, wxPoint(12, 14));
  xinput::Click(slider, wxPoint(100, 7));
  xinput::MoveTo(1919, 1079);  // leave the pointer where no test window is

  EXPECT_EQ(Values(wxEVT_BUTTON).size(), 1u);
  EXPECT_EQ(Values(wxEVT_CHECKBOX), std::vector<int>{1});
  EXPECT_TRUE(box->GetValue());
  // The track is 200 - 20 = 180 pixels for 0 to 180, so the click at x = 100 gives 90, posted once
  // for the press.
  EXPECT_EQ(Values(wxEVT_SLIDER), std::vector<int>{90});
  EXPECT_EQ(slider->value, 90);
  EXPECT_EQ(wxWindow::GetCapture(), nullptr);
}

}  // namespace
