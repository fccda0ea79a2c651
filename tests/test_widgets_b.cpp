// The text and number fields, the combo box with its list, the colour button and picker and the
// QR popup, driven through the toolkit's own event processing under the virtual display.

#include "uibase/UiDefinitions.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestOwner.h"
#include "widgets/ColourPicker.h"
#include "widgets/OrvikComboBox.h"
#include "widgets/OrvikDragSpinCtrl.h"
#include "widgets/OrvikPopup.h"
#include "widgets/OrvikQR.h"
#include "widgets/OrvikSpinCtrl.h"
#include "widgets/OrvikTextCtrl.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/wechat_qrcode.hpp>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <climits>
#include <ostream>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

// Colours read as colours in failure messages.
void PrintTo(const wxColour& c, std::ostream* os) {
  *os << "(" << int(c.Red()) << "," << int(c.Green()) << "," << int(c.Blue()) << ")";
}

namespace {

// Toolkit assertions become test failures instead of a modal box.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  // ADD_FAILURE is non-fatal, so a test goes on after a toolkit assertion and can report its own
  // expectations as well.
  ADD_FAILURE() << "toolkit assertion " << cond << " in " << func << " (" << file << ":" << line << "): " << msg;
}

// Each test gets its own frame and panel. The controls are created as children of the panel, so
// those that a test does not destroy itself go with the frame.
class Widgets : public ::testing::Test {
 protected:
  // The order matters: the toolkit has to run before a window can be made, and the assert handler
  // is in place before the frame is built, so assertions during construction count as failures
  // too. The image handlers are needed for the PNG files some tests save.
  void SetUp() override {
    testenv::StartToolkit();
    wxInitAllImageHandlers();
    wxSetAssertHandler(FailOnAssert);
    frame = new testenv::TestOwner("t");
    panel = new wxPanel(frame, wxID_ANY);
    panel->SetBackgroundColour(frame->themePalette[0]);
    frame->Show();
    testenv::PumpEvents(50);
  }
  void TearDown() override {
    // Destroying a top-level window only queues its deletion. Pumping events afterwards lets the
    // deletion happen here rather than in the middle of the next test.
    frame->Destroy();
    testenv::PumpEvents(50);
  }

  testenv::TestOwner* frame = nullptr;
  wxPanel* panel = nullptr;
  // As a fixture member it is constructed before SetUp and destroyed after TearDown, so it
  // outlives the frame and its controls.
  testenv::TempHome home;
};

// Mouse input as the toolkit delivers it to the window.
void Mouse(wxWindow* w, wxEventType type, int x, int y, bool leftDown = false, int wheel = 0) {
  wxMouseEvent e(type);
  e.SetPosition(wxPoint(x, y));
  // A real motion event carries the state of the button, and the drag tests rely on it: a motion
  // with leftDown set but no earlier wxEVT_LEFT_DOWN stands for a drag that began in another
  // window.
  e.m_leftDown = leftDown;
  e.m_wheelRotation = wheel;
  // With a delta of 120, a rotation of 120 or -120 is exactly one notch up or down.
  e.m_wheelDelta = 120;
  e.SetEventObject(w);
  e.SetId(w->GetId());
  // The handlers run inside this call. Events that a control queues in response arrive only when
  // the test pumps events.
  w->HandleWindowEvent(e);
}

// One key press as the toolkit delivers it: the char hook with the key's code, then - when the
// hook let it through - the character event with what the layout and Shift made of it.
struct Key {
  // Toolkit key code, as in WXK_BACK, or the upper-case letter for a letter key. Send() puts it
  // into both events.
  int code;
  wxChar32 hookChar;  // what the key-down level reports (letters in upper case)
  wxChar32 character; // what the character event carries
  bool shift = false;
};

// For keys that yield no character, such as arrows and function keys. Send() still delivers a
// character event for them, with WXK_NONE as its character.
Key Press(int code) { return {code, WXK_NONE, WXK_NONE}; }
// Only a to z are folded for the key-down level: Typed('a') gives code 65, hook character 65 and
// character 97, while Typed('5') gives 53 three times.
Key Typed(wxChar32 c) { return {int(c >= 'a' && c <= 'z' ? c - 32 : c), c >= 'a' && c <= 'z' ? c - 32 : c, c}; }
// For keys whose character is a control code, the same at both levels: Control(WXK_RETURN, 13)
// carries 13 in the hook and in the character event.
Key Control(int code, wxChar32 c) { return {code, c, c}; }

// Runs both stages of one key press synchronously, so a control's text and value can be checked
// right after the call. Only events that the control queues need pumping.
void Send(wxWindow* w, const Key& key) {
  wxKeyEvent hook(wxEVT_CHAR_HOOK);
  hook.m_keyCode = key.code;
  hook.m_uniChar = key.hookChar;
  hook.m_shiftDown = key.shift;
  hook.SetEventObject(w);
  const bool handled = w->HandleWindowEvent(hook);
  // A hook handler that consumes the key ends the press here. If it skips the event or explicitly
  // allows the next one, the character event still follows.
  if (handled && !hook.IsNextEventAllowed()) return;
  // Copying the hook keeps the key code and the Shift state, so a typed 'a' arrives with key code
  // 65 but character 97. A control that read the key code instead of the character would insert
  // the wrong case.
  wxKeyEvent ch(hook);
  ch.SetEventType(wxEVT_CHAR);
  ch.m_uniChar = key.character;
  w->HandleWindowEvent(ch);
}

// Delivers only the notification and does not move the toolkit's real focus, so the result does
// not depend on which window the display considers active.
void Focus(wxWindow* w, bool gained) {
  wxFocusEvent e(gained ? wxEVT_SET_FOCUS : wxEVT_KILL_FOCUS, w->GetId());
  e.SetEventObject(w);
  w->HandleWindowEvent(e);
}

// The strings of the wxEVT_TEXT events that reach the control's own handlers. Unbinds when it
// goes, so an event still queued at the end of a test finds no recorder.
class TextEvents : public wxEvtHandler {
 public:
  // The recorder does not skip the events it gets, so a recorded event does not travel on to the
  // parent window.
  explicit TextEvents(wxWindow* w) : window(w) { w->Bind(wxEVT_TEXT, &TextEvents::OnText, this); }
  ~TextEvents() override {
    // Tests destroy the control while the recorder is still in scope. The weak reference is null
    // by then, which keeps this from unbinding on a deleted window.
    if (window) window->Unbind(wxEVT_TEXT, &TextEvents::OnText, this);
  }
  std::vector<std::string> texts;

 private:
  void OnText(wxCommandEvent& e) {
    EXPECT_EQ(e.GetEventObject(), window.get());
    // The event has to carry wxID_ANY itself and not the id the window reports. SpinEvents below
    // demands the window's own id instead.
    EXPECT_EQ(e.GetId(), wxID_ANY);
    texts.push_back(e.GetString().ToStdString());
  }
  wxWeakRef<wxWindow> window;
};

// Counterpart of TextEvents for the spin field: it records the value of each wxEVT_SPINCTRLDOUBLE
// in order of arrival, so a test can check the number of reports as well as the last value.
class SpinEvents : public wxEvtHandler {
 public:
  explicit SpinEvents(OrvikSpinCtrl* w) : window(w) { w->Bind(wxEVT_SPINCTRLDOUBLE, &SpinEvents::OnSpin, this); }
  ~SpinEvents() override {
    if (window) window->Unbind(wxEVT_SPINCTRLDOUBLE, &SpinEvents::OnSpin, this);
  }
  std::vector<double> values;

 private:
  void OnSpin(wxSpinDoubleEvent& e) {
    EXPECT_EQ(e.GetEventObject(), window.get());
    EXPECT_EQ(e.GetId(), window->GetId());
    values.push_back(e.GetValue());
  }
  wxWeakRef<OrvikSpinCtrl> window;
};

// The coordinates must lie inside the image. Alpha is left out, so the result is an opaque colour
// that can be compared directly with a palette entry.
wxColour At(const wxImage& image, int x, int y) {
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// ---------------------------------------------------------------------------------------------
// OrvikTextCtrl

struct TextCase {
  const char* name;
  std::vector<Key> keys;
  // Expected content of the field after the last key.
  std::string text;
  // Expected reports in order. An empty list demands that nothing was reported.
  std::vector<std::string> posted;
};

TEST_F(Widgets, TextFieldEditsFromCharacterEventsAndReportsOnlyOnEnter) {
  // In the first row the caret stands at 3 after "abc", two Lefts bring it to 1, and Back removes
  // the 'a' before it, leaving "bc". In the Home and End row, 'y' goes in at 0 and 'z' at the end,
  // which turns "x" into "yxz".
  const std::vector<TextCase> cases = {
      {"letters, caret moves and Back",
       {Typed('a'), Typed('b'), Typed('c'), Press(WXK_LEFT), Press(WXK_LEFT), Press(WXK_BACK)}, "bc", {}},
      {"Enter reports the text", {Typed('b'), Typed('c'), Control(WXK_RETURN, 13)}, "bc", {"bc"}},
      {"keypad Enter reports too", {Typed('7'), Press(WXK_NUMPAD_ENTER)}, "7", {"7"}},
      // The key-down level says 'A' for a plain a; only the character event knows better.
      {"lower case comes from the character event", {Typed('x'), Typed('y')}, "xy", {}},
      {"Shift gives upper case", {{'A', 'A', 'A', true}, Typed('b')}, "Ab", {}},
      {"a layout's own letter", {{WXK_NONE, WXK_NONE, U'\u00f6'}, Typed('l')}, "\xc3\xb6l", {}},
      {"control characters are not inserted",
       {Typed('a'), Control(WXK_TAB, 9), Control(WXK_ESCAPE, 27), Control(WXK_DELETE, 127), Press(WXK_UP)},
       "a",
       {}},
      {"Home and End", {Typed('x'), Press(WXK_HOME), Typed('y'), Press(WXK_END), Typed('z')}, "yxz", {}},
      {"Back at the start does nothing", {Typed('q'), Press(WXK_HOME), Press(WXK_BACK), Press(WXK_LEFT)}, "q", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new field for each row, so neither text nor caret position carries over from the row
    // before.
    auto* field = new OrvikTextCtrl(frame, panel, wxID_ANY, "", wxDefaultPosition, wxSize(200, 30));
    TextEvents events(field);
    Focus(field, true);
    for (const Key& k : c.keys) Send(field, k);
    testenv::PumpEvents(20);
    EXPECT_EQ(field->text.utf8_string(), c.text);
    EXPECT_EQ(events.texts, c.posted);
    // Leaving without Enter reports nothing.
    Focus(field, false);
    // The field is 200 wide, so x = 300 is a pointer position outside it.
    Mouse(field, wxEVT_LEAVE_WINDOW, 300, 10);
    testenv::PumpEvents(20);
    EXPECT_EQ(events.texts, c.posted);
    field->Destroy();
  }
}

TEST_F(Widgets, TextFieldClickPutsTheCaretAtTheEnd) {
  auto* field = new OrvikTextCtrl(frame, panel, wxID_ANY, "abc", wxDefaultPosition, wxSize(200, 30));
  // Home moves the caret to 0 first. The click lands near the left edge, so a field that placed
  // the caret by position, or left it alone, would give "dabc" or similar rather than "abcd".
  Send(field, Press(WXK_HOME));
  Mouse(field, wxEVT_LEFT_DOWN, 5, 5, true);
  Send(field, Typed('d'));
  EXPECT_EQ(field->text, "abcd");
}

TEST_F(Widgets, TextFieldReadsALeadingInteger) {
  // Reading stops at the first character that is not part of the integer, so "1.5" gives 1. A
  // number outside the range of int gives 0 and is not clamped: "2147483647" is INT_MAX, but
  // "2147483648" is 0. Text without a leading number also gives 0.
  const std::vector<std::pair<const char*, int>> cases = {
      {"42abc", 42}, {" 7", 7}, {"abc", 0}, {"", 0}, {"-12", -12}, {"+5", 5}, {"2147483647", INT_MAX},
      {"2147483648", 0}, {"-2147483649", 0}, {"99999999999999999999", 0}, {"1.5", 1}, {"-", 0}};
  auto* field = new OrvikTextCtrl(frame, panel, wxID_ANY, "", wxDefaultPosition, wxSize(200, 30));
  for (const auto& [text, expected] : cases) {
    // The text is assigned directly and no event is sent, so GetIntValue() has to parse the
    // current text on each call.
    field->text = text;
    EXPECT_EQ(field->GetIntValue(), expected) << '"' << text << '"';
  }
}

// ---------------------------------------------------------------------------------------------
// OrvikDragSpinCtrl

TEST_F(Widgets, DragFieldFollowsTheDragOnePostPerMotion) {
  auto* drag = new OrvikDragSpinCtrl(frame, panel, wxID_ANY, 1, 10000000, 100, wxDefaultPosition, wxSize(120, 30));
  drag->SetStep(10);
  TextEvents events(drag);
  // The plain motion and the press share x = 50, so the first held motion to 51 is one pixel. With
  // a step of 10 per pixel the three motions give 110, 120 and 130, each with its own report.
  Mouse(drag, wxEVT_MOTION, 50, 10);
  Mouse(drag, wxEVT_LEFT_DOWN, 50, 10, true);
  EXPECT_TRUE(drag->dragging);
  for (int x : {51, 52, 53}) Mouse(drag, wxEVT_MOTION, x, 10, true);
  testenv::PumpEvents(20);
  EXPECT_EQ(drag->GetValue(), 130);
  EXPECT_EQ(events.texts, (std::vector<std::string>{"110", "120", "130"}));

  // From 53 to -5000 is 5053 pixels, or 50530 at a step of 10, which would take 130 far below
  // zero. The value stops at the minimum 1, and the text has to show the clamped number.
  Mouse(drag, wxEVT_MOTION, -5000, 10, true);
  EXPECT_EQ(drag->GetValue(), 1);
  EXPECT_EQ(drag->text, "1");
  // The release comes with the pointer far outside the control, as it can while the mouse is
  // captured. It must still end the drag and give the capture back.
  Mouse(drag, wxEVT_LEFT_UP, -5000, 10);
  EXPECT_FALSE(drag->dragging);
  EXPECT_FALSE(drag->HasCapture());
}

TEST_F(Widgets, DragFieldIgnoresButtonsThatDidNotPressOnIt) {
  auto* drag = new OrvikDragSpinCtrl(frame, panel, wxID_ANY, 0, 1000, 500, wxDefaultPosition, wxSize(120, 30));
  TextEvents events(drag);
  // A release with no press before it, and a drag that began elsewhere.
  Mouse(drag, wxEVT_LEFT_UP, 10, 10);
  EXPECT_FALSE(drag->HasCapture());
  // Two motions with the button held, 30 pixels apart. If the field looked only at the button
  // state, the value would move away from 500.
  Mouse(drag, wxEVT_MOTION, 10, 10, true);
  Mouse(drag, wxEVT_MOTION, 40, 10, true);
  EXPECT_EQ(drag->GetValue(), 500);

  // A press, then the capture is taken away: the drag is over.
  Mouse(drag, wxEVT_LEFT_DOWN, 40, 10, true);
  // Sending the event by hand tells the control that its capture is gone, although the toolkit
  // itself has not taken it away.
  wxMouseCaptureLostEvent lost(drag->GetId());
  drag->HandleWindowEvent(lost);
  EXPECT_FALSE(drag->dragging);
  Mouse(drag, wxEVT_MOTION, 80, 10, true);
  EXPECT_EQ(drag->GetValue(), 500);
  testenv::PumpEvents(20);
  EXPECT_TRUE(events.texts.empty());
  // The hand-made event leaves the toolkit's capture record as it was. wxWidgets asserts when a
  // window is destroyed while it holds the capture, and FailOnAssert would turn that into a
  // failure during TearDown.
  if (drag->HasCapture()) drag->ReleaseMouse();
}

struct DragKeyCase {
  const char* name;
  std::int64_t minValue, maxValue, start;
  std::vector<Key> keys;
  std::string text;
  std::int64_t value;
  // Set for rows that call KeepTypedText() before any input, which turns off clamping and the
  // restriction to digits for typed text.
  bool keepTypedText = false;
};

TEST_F(Widgets, DragFieldKeysAppendDigitsClampAndReportEveryKey) {
  constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
  // Typing 3 after 10000000 would make 100000003, so the maximum is put back. Back on "60" gives 6
  // although the minimum is 50: shortening is not clamped. When the text holds no number, as with
  // "-" or "", the value keeps its last number, -5 or 5. In the kept row "12,5" the value is the
  // leading integer 12 while the text stays whole.
  const std::vector<DragKeyCase> cases = {
      {"Back shortens the text and the value", 1, 10000000, 100, {Press(WXK_BACK)}, "10", 10},
      {"a digit is appended at the end", 1, 10000000, 10, {Press(WXK_LEFT), Press(WXK_LEFT), Typed('5')}, "105", 105},
      {"typing at the maximum stays there", 1, 10000000, 10000000, {Typed('3')}, "10000000", 10000000},
      {"after Back the value may lie below the minimum", 50, 100, 60, {Press(WXK_BACK)}, "6", 6},
      {"a lone minus sign leaves the value", -10, 10, -5, {Press(WXK_BACK)}, "-", -5},
      {"letters are not digits", 0, 100, 7, {Typed('a'), {'1', '!', '!', true}}, "7", 7},
      {"the value is 64-bit", 0, kMax64, 5000000000, {Typed('1')}, "50000000001", 50000000001},
      {"an emptied text leaves the value", 0, 100, 5, {Press(WXK_BACK), Press(WXK_BACK)}, "", 5},
      // For an owner that checks the text: nothing typed is clamped, dropped or cut to digits.
      {"kept text below the minimum, with a sign", 100, 10000000, 10,
       {Press(WXK_BACK), Press(WXK_BACK), Typed('-'), Typed('5')}, "-5", -5, true},
      {"kept text with a decimal comma is not a number", 100, 10000000, 1,
       {Press(WXK_BACK), Typed('1'), Typed('2'), Typed(','), Typed('5')}, "12,5", 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two rows start below their minimum, for example 10 with a minimum of 100. The constructor
    // must take such a start as it is: if "10" became "100", two Backs would leave "1" and the
    // final text would not be "-5".
    auto* drag = new OrvikDragSpinCtrl(frame, panel, wxID_ANY, c.minValue, c.maxValue, c.start, wxDefaultPosition,
                                       wxSize(120, 30));
    if (c.keepTypedText) drag->KeepTypedText();
    TextEvents events(drag);
    // Clicks the field before typing. A press and release without movement must not report, or the
    // count below would be one too high.
    Mouse(drag, wxEVT_LEFT_DOWN, 5, 5, true);
    Mouse(drag, wxEVT_LEFT_UP, 5, 5);
    for (const Key& k : c.keys) Send(drag, k);
    testenv::PumpEvents(20);
    EXPECT_EQ(drag->text.ToStdString(), c.text);
    EXPECT_EQ(drag->GetValue(), c.value);
    // Each key has to give exactly one report, including keys that change nothing, such as Left or
    // a letter. This is an ASSERT because back() on an empty vector would be undefined.
    ASSERT_EQ(events.texts.size(), c.keys.size());
    EXPECT_EQ(events.texts.back(), c.text);
    drag->Destroy();
  }
}

TEST_F(Widgets, DragFieldKeyWithoutCharacterStillReports) {
  auto* drag = new OrvikDragSpinCtrl(frame, panel, wxID_ANY, 0, 100, 42, wxDefaultPosition, wxSize(120, 30));
  TextEvents events(drag);
  // Neither key changes the text, yet each one reports the unchanged "42".
  Send(drag, Press(WXK_SHIFT));
  Send(drag, Press(WXK_F5));
  testenv::PumpEvents(20);
  EXPECT_EQ(events.texts, (std::vector<std::string>{"42", "42"}));
}

TEST_F(Widgets, DragFieldSaturatesInsteadOfOverflowing) {
  constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  auto* drag = new OrvikDragSpinCtrl(frame, panel, wxID_ANY, kMin64, kMax64, kMax64 - 5, wxDefaultPosition,
                                     wxSize(120, 30));
  // With a step of INT_MAX one pixel is worth 2147483647, so dragging 1000 pixels from five below
  // the 64-bit maximum overflows plain addition. The value has to stop at the limit.
  drag->SetStep(INT_MAX);
  Mouse(drag, wxEVT_MOTION, 0, 10);
  Mouse(drag, wxEVT_LEFT_DOWN, 0, 10, true);
  Mouse(drag, wxEVT_MOTION, 1000, 10, true);
  EXPECT_EQ(drag->GetValue(), kMax64);
  Mouse(drag, wxEVT_MOTION, -1000, 10, true);
  // The way back covers 2000 pixels, from 1000 to -1000, and counts from the saturated value, so
  // the excess of the first motion is forgotten. The factor is widened to 64 bits because 2000 *
  // INT_MAX does not fit an int.
  EXPECT_EQ(drag->GetValue(), kMax64 - std::int64_t(2000) * INT_MAX);
  // The value is changed in mid-drag. The next motion must start from it and from the last pointer
  // position, so another 2000 pixels to the left run into the lower limit.
  drag->SetValue(kMin64 + 5);
  Mouse(drag, wxEVT_MOTION, -3000, 10, true);
  EXPECT_EQ(drag->GetValue(), kMin64);
  EXPECT_EQ(drag->text, "-9223372036854775808");
  // Ends the drag so that the field does not hold the mouse capture when the frame is destroyed.
  Mouse(drag, wxEVT_LEFT_UP, -3000, 10);
}

// ---------------------------------------------------------------------------------------------
// OrvikSpinCtrl

TEST_F(Widgets, SpinFieldShowsItsDigitsCount) {
  auto* spin = new OrvikSpinCtrl(frame, panel, wxID_ANY, 5, 0, 100, 1, wxDefaultPosition, wxSize(100, 30));
  // Two decimals are shown until SetDigits() says otherwise.
  EXPECT_EQ(spin->text, "5.00");
  spin->SetDigits(0);
  EXPECT_EQ(spin->text, "5");
  // A click on the text starts editing but must leave the shown text as it is.
  Mouse(spin, wxEVT_LEFT_DOWN, 20, 15, true);
  Mouse(spin, wxEVT_LEFT_UP, 20, 15);
  EXPECT_EQ(spin->text, "5");
  EXPECT_TRUE(spin->editing);

  spin->SetDigits(2);
  spin->SetValue(12.6);
  spin->SetDigits(0);
  EXPECT_EQ(spin->text, "13");
  // SetDigits() rounds only what is shown: the text reads "13" while the value stays 12.6.
  EXPECT_DOUBLE_EQ(spin->GetValue(), 12.6);
  EXPECT_GE(spin->GetMinSize().x, 80);
  EXPECT_GE(spin->GetMinSize().y, 25);
}

struct SpinCase {
  const char* name;
  double value, minValue, maxValue, increment;
  // Sends the row's input and may check intermediate states itself, before the common checks run.
  std::function<void(OrvikSpinCtrl*)> input;
  double after;
  // Expected reports in order. Rows that only type expect none, because typing changes the value
  // without reporting it.
  std::vector<double> posted;
  std::string text;  // "" = not checked
};

TEST_F(Widgets, SpinFieldInputTable) {
  // 100 x 30: up target (82, 2, 16, 17), down target (82, 15, 16, 13); text area left of x 82.
  const std::vector<SpinCase> cases = {
      {"Up clamps and reports once", 198, 0, 200, 5, [](OrvikSpinCtrl* s) { Send(s, Press(WXK_UP)); }, 200, {200},
       "200.00"},
      {"Down", 10, 0, 200, 2.5, [](OrvikSpinCtrl* s) { Send(s, Press(WXK_DOWN)); }, 7.5, {7.5}, "7.50"},
      {"up arrow button", 1, 0, 10, 0.5, [](OrvikSpinCtrl* s) { Mouse(s, wxEVT_LEFT_DOWN, 88, 5, true); }, 1.5,
       {1.5}, ""},
      {"down arrow button", 1, 0, 10, 0.5, [](OrvikSpinCtrl* s) { Mouse(s, wxEVT_LEFT_DOWN, 88, 24, true); }, 0.5,
       {0.5}, ""},
      {"wheel up and down", 3, 0, 10, 1,
       [](OrvikSpinCtrl* s) {
         // Each notch moves by the increment and reports on its own: 3 becomes 4, then 5, then 4
         // again.
         Mouse(s, wxEVT_MOUSEWHEEL, 20, 10, false, 120);
         Mouse(s, wxEVT_MOUSEWHEEL, 20, 10, false, 120);
         Mouse(s, wxEVT_MOUSEWHEEL, 20, 10, false, -120);
       },
       4, {4, 5, 4}, ""},
      {"an upward drag truncates to whole numbers", 12.75, 0, 100, 0.25,
       [](OrvikSpinCtrl* s) {
         // Three pixels upwards take 12.75 to 15, which fits one whole unit per pixel: 12.75 + 3 =
         // 15.75 without its fraction. Three steps of the increment 0.25 would only reach 13.5.
         // The whole press, motion and release gives one report.
         Mouse(s, wxEVT_LEFT_DOWN, 20, 20, true);
         Mouse(s, wxEVT_MOTION, 20, 17, true);
         Mouse(s, wxEVT_LEFT_UP, 20, 17);
       },
       15, {15}, ""},
      {"focus lost without a change still reports", 42, 0, 100, 1,
       [](OrvikSpinCtrl* s) {
         Focus(s, true);
         Focus(s, false);
       },
       42, {42}, "42.00"},
      {"typed text changes the value at once, Enter clamps and reports", 1, 0, 200, 1,
       [](OrvikSpinCtrl* s) {
         Focus(s, true);
         // The field shows "1.00" with the caret at its end, so four Backs empty it.
         for (int i = 0; i < 4; ++i) Send(s, Press(WXK_BACK));
         for (wxChar32 c : {U'2', U'5', U'0'}) Send(s, Typed(c));
         // While editing, the value may exceed the maximum: 250 is held although the limit is 200.
         // Enter clamps it to 200, and only that result is reported.
         EXPECT_DOUBLE_EQ(s->GetValue(), 250);
         Send(s, Control(WXK_RETURN, 13));
       },
       200, {200}, "200.00"},
      {"a point into an emptied field gives 00. with the caret after the first 0", 1, 0, 200, 1,
       [](OrvikSpinCtrl* s) {
         Focus(s, true);
         for (int i = 0; i < 4; ++i) Send(s, Press(WXK_BACK));
         // An emptied spin field has the value 0, unlike the drag field, which keeps its last
         // number.
         EXPECT_DOUBLE_EQ(s->GetValue(), 0);
         Send(s, Typed('.'));
         // The caret stands between the two zeros, so the following 5 gives "050." and the value
         // 50, not 0.5.
         EXPECT_EQ(s->text, "00.");
         Send(s, Typed('5'));
       },
       50, {}, "050."},
      {"letters, Shift-symbols and a minus sign are not typed", 1, 0, 200, 1,
       [](OrvikSpinCtrl* s) {
         Focus(s, true);
         Send(s, Typed('x'));
         // The key code is the digit 8 but the character is '('. The character decides, so nothing
         // may be inserted.
         Send(s, {'8', '8', '(', true});
         Send(s, Typed('-'));
       },
       1, {}, "1.00"},
      {"a comma types the decimal point", 1, 0, 200, 1,
       [](OrvikSpinCtrl* s) {
         Focus(s, true);
         for (int i = 0; i < 4; ++i) Send(s, Press(WXK_BACK));
         // The comma is stored as a point, so the text becomes "2.5" and parses as 2.5.
         for (wxChar32 c : {U'2', U',', U'5'}) Send(s, Typed(c));
       },
       2.5, {}, "2.5"},
      {"after Enter on an emptied field the next digits follow the shown 0", 100, 0, 200, 1,
       [](OrvikSpinCtrl* s) {
         // Without decimals the field shows "100", so three Backs empty it.
         s->SetDigits(0);
         Focus(s, true);
         for (int i = 0; i < 3; ++i) Send(s, Press(WXK_BACK));
         Send(s, Control(WXK_RETURN, 13));
         // Enter on the empty text reports 0 and shows "0" with the caret behind it. Typing 5 and
         // 0 then makes "050", which the second Enter turns into "50", hence the reports 0 and 50.
         EXPECT_EQ(s->text, "0");
         for (wxChar32 c : {U'5', U'0'}) Send(s, Typed(c));
         Send(s, Control(WXK_RETURN, 13));
       },
       50, {0, 50}, "50"},
      {"a lone point leaves the value", 7, 0, 200, 1,
       [](OrvikSpinCtrl* s) {
         Focus(s, true);
         // Two Backs turn "7.00" into "7.", two Lefts bring the caret to the start, and Delete
         // removes the 7. The remaining "." is not a number, so the value stays 7.
         Send(s, Press(WXK_BACK));
         Send(s, Press(WXK_BACK));
         Send(s, Press(WXK_LEFT));
         Send(s, Press(WXK_LEFT));
         Send(s, Press(WXK_DELETE));
         EXPECT_EQ(s->text, ".");
       },
       7, {}, "."},
      {"a release and a drag without a press do nothing", 5, 0, 100, 1,
       [](OrvikSpinCtrl* s) {
         // No press came first, so neither the release nor the motion with the button held may
         // change the value, report or take the capture.
         Mouse(s, wxEVT_LEFT_UP, 20, 20);
         Mouse(s, wxEVT_MOTION, 20, 0, true);
         EXPECT_FALSE(s->HasCapture());
       },
       5, {}, "5.00"},
      {"a lost capture ends the drag", 5, 0, 100, 1,
       [](OrvikSpinCtrl* s) {
         Mouse(s, wxEVT_LEFT_DOWN, 20, 20, true);
         wxMouseCaptureLostEvent lost(s->GetId());
         s->HandleWindowEvent(lost);
         Mouse(s, wxEVT_MOTION, 20, 0, true);
         // As in the drag field test, the toolkit still counts the capture after the hand-made
         // event, and it has to be released before the control is destroyed.
         if (s->HasCapture()) s->ReleaseMouse();
       },
       5, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* spin = new OrvikSpinCtrl(frame, panel, wxID_ANY, c.value, c.minValue, c.maxValue, c.increment,
                                   wxDefaultPosition, wxSize(100, 30));
    // The click positions in the table hold only for exactly 100 x 30, so the size is set again
    // after construction.
    spin->SetSize(100, 30);
    SpinEvents events(spin);
    c.input(spin);
    testenv::PumpEvents(20);
    EXPECT_DOUBLE_EQ(spin->GetValue(), c.after);
    EXPECT_EQ(events.values, c.posted);
    if (!c.text.empty()) {
      EXPECT_EQ(spin->text, c.text);
    }
    spin->Destroy();
  }
}

TEST_F(Widgets, SpinFieldEditsAtTheEndWhenTheCaretIsPastIt) {
  auto* spin = new OrvikSpinCtrl(frame, panel, wxID_ANY, 123.45, 0, 1000, 1, wxDefaultPosition, wxSize(100, 30));
  Focus(spin, true);  // caret after "123.45"
  spin->SetDigits(0);  // the text shrinks to "123" under the caret
  // The caret is still at 6, behind a text that now has three characters. Back must act as if it
  // stood at 3 and remove the last digit; using 6 directly would reach past the end of the text.
  Send(spin, Press(WXK_BACK));
  EXPECT_EQ(spin->text, "12");
  // Editing takes the value from the visible text, so the hidden fraction .45 is gone after the
  // first change.
  EXPECT_DOUBLE_EQ(spin->GetValue(), 12);
  Send(spin, Typed('7'));
  EXPECT_EQ(spin->text, "127");
}

// ---------------------------------------------------------------------------------------------
// OrvikComboBox

wxArrayString Choices() {
  wxArrayString a;
  for (const char* s : {"Camera one", "Camera two", "Camera three"}) a.Add(s);
  return a;
}

TEST_F(Widgets, ComboBoxSelectionAndValueAreSetOnlyTogether) {
  auto* box = new OrvikComboBox(frame, panel, wxID_ANY, "Camera three", wxDefaultPosition, wxSize(150, 30), Choices());
  int posted = 0;
  box->Bind(wxEVT_COMBOBOX, [&](wxCommandEvent&) { ++posted; });
  // The text given to the constructor does not choose an entry: "Camera three" is at index 2, yet
  // the selection starts at 0.
  EXPECT_EQ(box->GetSelection(), 0);
  EXPECT_EQ(box->GetCount(), 3u);
  box->SetSelection(1);
  EXPECT_EQ(box->GetSelection(), 1);
  EXPECT_EQ(box->GetString(1), "Camera two");
  // No entry 5 and no entry -1: nothing is indexed.
  box->SetSelection(5);
  box->SetSelection(-1);
  EXPECT_EQ(box->GetSelection(), 1);
  EXPECT_EQ(box->GetString(3), "");
  testenv::PumpEvents(20);
  // SetSelection() from code is silent, both for the valid index and for the refused ones. Only a
  // choice made by the user posts an event.
  EXPECT_EQ(posted, 0);
  EXPECT_TRUE(box->arrow.IsOk());
  EXPECT_EQ(box->arrow.GetWidth(), 10);
}

TEST_F(Widgets, ComboBoxClickOnAnEntryPostsOneEventAndClosesTheList) {
  auto* box = new OrvikComboBox(frame, panel, wxID_ANY, "Camera one", wxDefaultPosition, wxSize(150, 30), Choices());
  std::vector<std::pair<int, std::string>> posted;
  int selectionSeen = -1;
  box->Bind(wxEVT_COMBOBOX, [&](wxCommandEvent& e) {
    EXPECT_EQ(e.GetEventObject(), box);
    EXPECT_EQ(e.GetId(), wxID_ANY);
    posted.emplace_back(e.GetInt(), e.GetString().ToStdString());
    // Records what GetSelection() returns inside the handler, since an owner may ask the box
    // instead of the event. The selection must be updated before the event is sent.
    selectionSeen = box->GetSelection();
  });
  Mouse(box, wxEVT_LEFT_DOWN, 10, 10, true);
  testenv::PumpEvents(50);
  // An ASSERT, because the lines below use the list and its entries directly.
  ASSERT_NE(box->popup, nullptr);
  ASSERT_EQ(box->choicePanels.size(), 3u);
  EXPECT_TRUE(box->popup->IsShown());
  // The box is 30 high, so client point (0, 30) puts the list directly under its left edge.
  EXPECT_EQ(box->popup->GetScreenPosition(), box->ClientToScreen(wxPoint(0, 30)));

  // Hovering the second entry lights it alone.
  Mouse(box->choicePanels[1], wxEVT_ENTER_WINDOW, 5, 5);
  EXPECT_EQ(box->choicePanels[1]->GetBackgroundColour(), frame->themePalette[2]);
  EXPECT_EQ(box->choicePanels[0]->GetBackgroundColour(), frame->themePalette[1]);
  Mouse(box->choicePanels[1], wxEVT_LEAVE_WINDOW, 5, 50);
  EXPECT_EQ(box->choicePanels[1]->GetBackgroundColour(), frame->themePalette[1]);

  // After this click the list closes and its entry windows go with it, so the entries must not be
  // used again. The members have to be reset as well, or the next click would work with deleted
  // windows.
  Mouse(box->choicePanels[2], wxEVT_LEFT_DOWN, 5, 5, true);
  testenv::PumpEvents(100);
  EXPECT_EQ(posted, (std::vector<std::pair<int, std::string>>{{2, "Camera three"}}));
  EXPECT_EQ(selectionSeen, 2);
  EXPECT_EQ(box->popup, nullptr);
  EXPECT_TRUE(box->choicePanels.empty());
  EXPECT_EQ(box->listSizer, nullptr);
}

TEST_F(Widgets, ComboBoxReopensWithAFreshListAfterEveryWayOfClosing) {
  auto* box = new OrvikComboBox(frame, panel, wxID_ANY, "Camera one", wxDefaultPosition, wxSize(150, 30), Choices());
  // Closed by a second click on the box.
  Mouse(box, wxEVT_LEFT_DOWN, 10, 10, true);
  testenv::PumpEvents(30);
  // The weak reference turns null only when the window is really deleted, which tells a destroyed
  // list from one that is merely hidden.
  wxWeakRef<wxWindow> first = box->popup;
  ASSERT_TRUE(first);
  Mouse(box, wxEVT_LEFT_DOWN, 10, 10, true);
  testenv::PumpEvents(100);
  EXPECT_EQ(box->popup, nullptr);
  EXPECT_FALSE(first) << "the closed list is destroyed";

  // Opened again: a new list with new entries.
  Mouse(box, wxEVT_LEFT_DOWN, 10, 10, true);
  testenv::PumpEvents(30);
  ASSERT_NE(box->popup, nullptr);
  EXPECT_EQ(box->choicePanels.size(), 3u);

  // Closed by the toolkit (a click outside the list): the popup's own dismissal path.
  wxWeakRef<wxWindow> second = box->popup;
  // Hiding the list and then calling ClosePopup() plays the part of the toolkit's dismissal. The
  // second call checks that closing is repeatable and does not destroy the list twice.
  box->popup->Hide();
  box->ClosePopup();
  box->ClosePopup();  // running it again only repaints
  testenv::PumpEvents(100);
  EXPECT_FALSE(second);
  EXPECT_EQ(box->popup, nullptr);
}

TEST_F(Widgets, ComboBoxWithoutEntriesOpensNothing) {
  auto* box = new OrvikComboBox(frame, panel, wxID_ANY, "", wxDefaultPosition, wxSize(150, 30), wxArrayString());
  int posted = 0;
  box->Bind(wxEVT_COMBOBOX, [&](wxCommandEvent&) { ++posted; });
  Mouse(box, wxEVT_LEFT_DOWN, 10, 10, true);
  testenv::PumpEvents(30);
  EXPECT_EQ(box->popup, nullptr);
  // The selection is 0 even with no entries, so GetString(0) has to cope with an index that has no
  // entry and return an empty string.
  EXPECT_EQ(box->GetSelection(), 0);
  EXPECT_EQ(box->GetString(0), "");
  box->SetSelection(0);
  EXPECT_EQ(posted, 0);
}

TEST_F(Widgets, ComboBoxDestroyedWithItsListOpen) {
  auto* box = new OrvikComboBox(frame, panel, wxID_ANY, "Camera one", wxDefaultPosition, wxSize(150, 30), Choices());
  Mouse(box, wxEVT_LEFT_DOWN, 10, 10, true);
  testenv::PumpEvents(30);
  ASSERT_NE(box->popup, nullptr);
  // A choice is made and the box goes before the queued close runs.
  Mouse(box->choicePanels[0], wxEVT_LEFT_DOWN, 5, 5, true);
  // Destroying a child window deletes it at once, while the close of its list is still pending. No
  // expectation follows: the test passes if pumping the leftover events neither crashes nor raises
  // a toolkit assertion.
  box->Destroy();
  testenv::PumpEvents(100);
}

// ---------------------------------------------------------------------------------------------
// ColourButton and ColourPicker

TEST_F(Widgets, ColourButtonReportsPickedColoursOnly) {
  auto* button = new ColourButton(panel, wxColour(10, 20, 30));
  int posted = 0;
  button->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
    EXPECT_EQ(e.GetEventObject(), button);
    EXPECT_EQ(e.GetId(), wxID_ANY);
    ++posted;
  });
  EXPECT_EQ(button->GetSize(), wxSize(20, 20));
  // Setting the colour from code must not look like a user's choice, so no event may follow.
  button->SetColour(*wxRED);
  testenv::PumpEvents(20);
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(button->GetColour(), *wxRED);

  Mouse(button, wxEVT_LEFT_DOWN, 5, 5, true);
  testenv::PumpEvents(50);
  ColourPicker* picker = button->picker;
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->IsShown());
  EXPECT_EQ(picker->GetScreenPosition(), button->ClientToScreen(wxPoint(0, 20)));

  // The sixth swatch of the second row.
  wxWindowList swatches = picker->GetChildren();
  // 110 colours plus 11 greys, each a child window of the picker.
  ASSERT_EQ(swatches.size(), 121u);
  // Children are listed in the order they were created, with ten colours to a row, so index 15 is
  // one full row plus five.
  wxWindow* swatch = swatches[15];
  Mouse(swatch, wxEVT_LEFT_DOWN, 5, 5, true);
  testenv::PumpEvents(50);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(button->GetColour(), wxColour(204, 255, 203));
  EXPECT_EQ(picker->selected, wxColour(204, 255, 203));
  EXPECT_FALSE(picker->IsShown());

  // The same picker comes back at the next click.
  Mouse(button, wxEVT_LEFT_DOWN, 5, 5, true);
  testenv::PumpEvents(50);
  // Picking a colour only hides the picker, so the pointer stays valid and is used again. The
  // combo box differs: it destroys its list and builds a new one.
  EXPECT_EQ(button->picker, picker);
  EXPECT_TRUE(picker->IsShown());
  picker->Dismiss();
}

TEST_F(Widgets, ColourPickerHoldsElevenRowsOfTenBesideTheGreys) {
  auto* button = new ColourButton(panel, *wxBLACK);
  // Built directly, without a click on the button, so contents and layout can be checked without
  // showing it.
  auto* picker = new ColourPicker(button, button);
  ASSERT_EQ(picker->colours.size(), 110u);
  ASSERT_EQ(picker->greys.size(), 11u);
  EXPECT_EQ(picker->colours[35], wxColour(102, 255, 178));
  EXPECT_EQ(picker->colours[34], wxColour(102, 255, 51));
  EXPECT_EQ(picker->colours[109], wxColour(0, 0, 0));
  EXPECT_EQ(picker->greys[1], wxColour(229, 229, 229));
  // Item 0 of the outer sizer is the colour grid and item 2 the grey column. The cast gives null
  // if the grid is replaced by a sizer of another kind.
  auto* grid = dynamic_cast<wxGridSizer*>(picker->GetSizer()->GetItem(size_t(0))->GetSizer());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetCols(), 10);
  EXPECT_EQ(grid->GetEffectiveRowsCount(), 11);
  EXPECT_EQ(picker->GetBackgroundColour(), wxColour(200, 200, 200));
  // Laid out: the grey column is as tall as the grid.
  picker->Layout();
  const wxRect gridRect(grid->GetPosition(), grid->GetSize());
  auto* greys = picker->GetSizer()->GetItem(size_t(2))->GetSizer();
  EXPECT_EQ(greys->GetSize().y, gridRect.height);
  EXPECT_GT(greys->GetPosition().x, gridRect.GetRight());
}

// ---------------------------------------------------------------------------------------------
// OrvikQR

TEST_F(Widgets, QRPopupWithoutAddressShowsTheMessageAlone) {
  auto* qr = new OrvikQR(frame, panel, -1, wxPoint(100, 100), wxSize(300, 300));
  // An invalid bitmap and an empty address select the message, the third argument, and no bitmap
  // control is made.
  qr->SetContent(wxBitmap(), "", "Cannot host Video server: no internet connection.");
  EXPECT_EQ(qr->bitmapCtrl, nullptr);
  ASSERT_NE(qr->textCtrl, nullptr);
  // Wider than the popup: it takes two lines.
  wxString joined = qr->textCtrl->GetLabel();
  // Line breaks are turned back into spaces, so the check does not depend on where the font makes
  // the message wrap.
  joined.Replace("\n", " ");
  EXPECT_EQ(joined, "Cannot host Video server: no internet connection.");
  EXPECT_TRUE(wxRect(1, 1, 298, 298).Contains(qr->textCtrl->GetRect()));
  EXPECT_EQ(qr->textCtrl->GetForegroundColour(), frame->themePalette[4]);
  EXPECT_EQ(qr->GetBackgroundColour(), frame->themePalette[0]);
  const wxRect text = qr->textCtrl->GetRect();
  // Without a code the message sits in the middle of the 300 x 300 popup. Two pixels of tolerance
  // cover rounding of odd sizes.
  EXPECT_NEAR(text.y + text.height / 2, 150, 2);
  EXPECT_NEAR(text.x + text.width / 2, 150, 2);
  qr->Destroy();
}

// Where the text shows its ink: the box of pixels outside `skip` that differ from the
// background; empty when there are none.
wxRect InkBounds(const wxImage& shot, const wxColour& background, const wxRect& skip) {
  // Starts empty and grows by one pixel at a time: ink at (5, 7) and (9, 8) gives a box at (5, 7)
  // of size 5 x 2. The comparison is exact, so faint pixels at the edges of letters count as ink
  // too.
  wxRect box;
  for (int y = 0; y < shot.GetHeight(); ++y)
    for (int x = 0; x < shot.GetWidth(); ++x) {
      if (skip.Contains(x, y) || At(shot, x, y) == background) continue;
      box = box.IsEmpty() ? wxRect(x, y, 1, 1) : box.Union(wxRect(x, y, 1, 1));
    }
  return box;
}

TEST_F(Widgets, QRPopupShowsTheWholeAddressAndItsCodeInsideThePopup) {
  // 34 characters, which brings the three addresses that use it to 58, 61 and 85. The length
  // checks further down depend on these numbers.
  const std::string token = "/0123456789abcdef0123456789abcdef/";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"bare address", "http://192.168.1.20:8080/"},
      {"address with the token", "http://192.168.77.1:8080" + token},
      {"longest IPv4 host", "http://255.255.255.255:8080" + token},
      {"39-character host", "http://fd12.3456.789a.bcde.f012.3456.789a.bcde:8080" + token},
      {"the server's denial", "Server denied: Wifi doesn't allow "},
  };
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    auto* qr = new OrvikQR(frame, panel, -1, wxPoint(100, 100), wxSize(300, 300));
    // At 8 pixels a module the 25-character address gives a bitmap 33 * 8 = 264 pixels wide, and
    // longer ones give larger bitmaps, so the popup has to make the code and the text fit into
    // 300. The last argument must not appear, since there is an address to show.
    qr->SetContent(CreateQRCodeBitmap(url, 8), url, "unused");
    ASSERT_NE(qr->bitmapCtrl, nullptr);
    // Every character is there, in lines that each fit the label.
    wxString joined = qr->textCtrl->GetLabel();
    // An address is broken without losing a character, so its line breaks are simply removed. In
    // text with spaces the break replaces a space, which is put back before comparing.
    joined.Replace("\n", url.find(' ') == std::string::npos ? "" : " ");
    EXPECT_EQ(joined.Trim().utf8_string(), wxString(url).Trim().utf8_string());
    const wxRect code = qr->bitmapCtrl->GetRect();
    const wxRect text = qr->textCtrl->GetRect();
    // Escape character 0 switches off wxSplit's handling of backslashes, so the label is split at
    // line breaks alone.
    for (const wxString& line : wxSplit(qr->textCtrl->GetLabel(), '\n', 0))
      EXPECT_LE(qr->textCtrl->GetTextExtent(line).x, text.width) << line;
    // GetBottom() is the last row inside the rectangle, hence the extra 1. A code from row 10 to
    // 109 with text starting at 135 has 25 free rows between them.
    EXPECT_EQ(text.y - code.GetBottom() - 1, 25);
    EXPECT_TRUE(wxRect(0, 0, 300, 300).Contains(code)) << code.x << "," << code.y << " " << code.width;
    EXPECT_TRUE(wxRect(1, 1, 298, 298).Contains(text)) << text.x << "," << text.y << " " << text.width << "x"
                                                       << text.height;
    qr->Popup();
    testenv::PumpEvents(100);

    const wxImage shot = testenv::RenderWindow(qr);
    ASSERT_TRUE(shot.IsOk());
    // The quiet zone is white, whatever the popup's background.
    EXPECT_EQ(At(shot, code.x + 2, code.y + 2), *wxWHITE);
    EXPECT_EQ(At(shot, code.GetRight() - 2, code.GetBottom() - 2), *wxWHITE);
    // The text's ink lies inside the popup, clear of its edges, and below the code.
    const wxRect ink = InkBounds(shot, frame->themePalette[0], code);
    ASSERT_FALSE(ink.IsEmpty());
    // The allowed area runs from the row under the code to row 298. With the code's last row at
    // 250 it starts at 251 and is 48 high, which leaves the popup's one-pixel edge free.
    EXPECT_TRUE(wxRect(1, code.GetBottom() + 1, 298, 298 - code.GetBottom()).Contains(ink))
        << ink.x << "," << ink.y << " " << ink.width << "x" << ink.height;
    // Only the three addresses with the token are longer than 40 characters; the others may fit on
    // one line.
    if (url.size() > 40) {
      EXPECT_GT(ink.height, qr->textCtrl->GetCharHeight()) << "the long address takes lines";
    }
    // The length picks the row: 25 is the bare address, and only the one with the 39-character
    // host is longer than 80.
    if (url.size() == 25) shot.SaveFile(ORVIK_TEST_OUTPUT_DIR "/widgets_b_qr.png", wxBITMAP_TYPE_PNG);
    if (url.size() > 80) shot.SaveFile(ORVIK_TEST_OUTPUT_DIR "/widgets_b_qr_long.png", wxBITMAP_TYPE_PNG);

    // The matrix uses the image's own pixels without a copy, so `shot` must outlive it. Both store
    // packed RGB rows, and the const_cast is needed only because the constructor takes a non-const
    // pointer; the matrix serves purely as a source here.
    cv::Mat rgb(shot.GetHeight(), shot.GetWidth(), CV_8UC3, const_cast<unsigned char*>(shot.GetData()));
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    // The detector finds the code; Debian builds it without its decoder, so the contrib reader
    // decodes what was drawn.
    cv::QRCodeDetector detector;
    std::vector<cv::Point2f> corners;
    EXPECT_TRUE(detector.detect(grey, corners));
    // OpenCV's convention for colour images is BGR, while the toolkit delivers RGB.
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    cv::wechat_qrcode::WeChatQRCode reader;
    // Exactly one code must be found and its content must match to the last character, including
    // the space that ends the denial text. The label comparison above trims that space.
    EXPECT_EQ(reader.detectAndDecode(bgr), std::vector<std::string>{url});
    qr->Dismiss();
    qr->Destroy();
    testenv::PumpEvents(20);
  }
}

TEST(QRText, BreaksAfterSlashesElseBetweenCharacters) {
  // One pixel a character, so widths are counts.
  const auto count = [](const wxString& s) { return int(s.length()); };
  // At width 18 the first line ends after the slash at character 16, the last one that fits. At
  // width 10 the run "0123456789abcdef/" has no slash within reach, so it is cut after ten
  // characters. Spaces are break points too and vanish there. Width 0 still puts one character on
  // each line, which keeps the wrapping from going on forever.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"http://a.b:8080/0123456789/", 100, "http://a.b:8080/0123456789/"},
      {"http://a.b:8080/0123456789/", 18, "http://a.b:8080/\n0123456789/"},
      {"http://a.b:8080/0123456789abcdef/", 10, "http://\na.b:8080/\n0123456789\nabcdef/"},
      {"no link here at all", 9, "no link\nhere at\nall"},
      {"abc", 0, "a\nb\nc"},
      {"", 10, ""},
  };
  for (const auto& [text, width, lines] : cases)
    EXPECT_EQ(WrapText(text, width, count).utf8_string(), lines) << text << " at " << width;
}

TEST(QRCodeBitmap, HasAFourModuleWhiteBorderAndSquareModules) {
  // A plain TEST has no SetUp, so the toolkit, needed for bitmaps, is started here.
  testenv::StartToolkit();
  wxInitAllImageHandlers();
  const std::string url = "http://192.168.1.20:8080/";
  const wxImage image = CreateQRCodeBitmap(url, 3).ConvertToImage();
  // 25 chars at medium correction is a version-2 code: 25 modules plus 2 x 4 of quiet zone.
  ASSERT_EQ(image.GetWidth(), 33 * 3);
  ASSERT_EQ(image.GetHeight(), 33 * 3);
  // Four modules at 3 pixels each make 12 white pixels. The loop checks them from the left edge
  // along row 50 and from the top edge along column 50.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(At(image, i, 50), *wxWHITE);
    EXPECT_EQ(At(image, 50, i), *wxWHITE);
  }
  EXPECT_EQ(At(image, 12, 12), *wxBLACK);  // the finder pattern's corner
  // 5000 bytes exceed what the largest QR code can hold, 2953 bytes. The answer has to be an
  // invalid bitmap, which callers can test with IsOk().
  EXPECT_FALSE(CreateQRCodeBitmap(std::string(5000, 'x'), 8).IsOk());
}

// ---------------------------------------------------------------------------------------------
// Both themes

TEST_F(Widgets, EveryControlFollowsBothThemes) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* field = new OrvikTextCtrl(frame, panel, wxID_ANY, "abc", wxDefaultPosition, wxSize(200, 30));
  auto* drag = new OrvikDragSpinCtrl(frame, panel, wxID_ANY, 0, 1000, 250, wxDefaultPosition, wxSize(200, 30));
  auto* spin = new OrvikSpinCtrl(frame, panel, wxID_ANY, 1.5, 0, 10, 0.5, wxDefaultPosition, wxSize(200, 30));
  auto* box = new OrvikComboBox(frame, panel, wxID_ANY, "Camera one", wxDefaultPosition, wxSize(200, 30), Choices());
  auto* colour = new ColourButton(panel, wxColour(255, 0, 0));
  // The list type is spelled out because the pointers have different types and could not be
  // deduced. With 8 pixels of border the controls need 4 * 46 + 36 = 220 pixels in height, which
  // fits the 300 set below.
  for (wxWindow* w : std::initializer_list<wxWindow*>{field, drag, spin, box, colour}) sizer->Add(w, 0, wxALL, 8);
  panel->SetSizer(sizer);
  frame->RegisterThemedWindow(panel);
  frame->SetClientSize(400, 300);
  panel->SetSize(frame->GetClientSize());
  // The layout fixes the control positions that the pixel checks below read through GetPosition().
  panel->Layout();

  for (const auto& [name, palette] : {std::pair{"classic", &ClassicPalette}, std::pair{"light", &LightPalette}}) {
    SCOPED_TRACE(name);
    frame->ApplyTheme(*palette);
    testenv::PumpEvents(50);
    const ThemePalette& p = *palette;
    EXPECT_EQ(frame->themePalette[1], p[1]);
    EXPECT_EQ(field->GetBackgroundColour(), p[0]);
    EXPECT_EQ(box->GetBackgroundColour(), p[0]);

    const wxImage shot = testenv::RenderWindow(panel);
    ASSERT_TRUE(shot.IsOk());
    shot.SaveFile(wxString(ORVIK_TEST_OUTPUT_DIR "/widgets_b_") + name + ".png", wxBITMAP_TYPE_PNG);
    // Translates a point inside a control to the panel's image. It reads `shot`, the picture taken
    // before any hover or focus, and does not render again.
    auto pixel = [&](wxWindow* w, int x, int y) {
      const wxPoint at = w->GetPosition() + wxPoint(x, y);
      return At(shot, at.x, at.y);
    };
    EXPECT_EQ(pixel(panel, 2, 2), p[0]);
    // x = 190 lies well to the right of the short text, so the sample hits the fill and not a
    // letter.
    EXPECT_EQ(pixel(field, 190, 15), p[1]) << "idle fill of the text field";
    EXPECT_EQ(pixel(drag, 190, 15), p[1]) << "idle fill of the drag field";
    EXPECT_EQ(drag->GetBackgroundColour(), p[0]);
    const wxSize s = spin->GetClientSize();
    EXPECT_EQ(pixel(spin, s.x / 2, s.y / 2), p[1]) << "fill of the spin field";
    // The arrow buttons keep their distance from the right edge: x = 82 at a width of 100 in the
    // input table corresponds to 18 pixels from the edge here.
    EXPECT_EQ(pixel(spin, s.x - 18, 6), p[0]) << "the spin field's up button";
    EXPECT_EQ(pixel(spin, 0, 0), p[0]) << "the spin field's corner shows its parent";
    EXPECT_EQ(pixel(box, 150, 8), p[1]) << "the combo box's body";
    EXPECT_EQ(pixel(box, 199, 29), p[0]) << "the combo box's corner";
    EXPECT_EQ(pixel(colour, 10, 10), wxColour(255, 0, 0));
    // The arrows are tinted with the text colour.
    const wxImage up = spin->upArrow.ConvertToImage();
    const wxImage arrow = box->arrow.ConvertToImage();
    EXPECT_EQ(At(up, 5, 5), p[4]);
    EXPECT_EQ(At(arrow, 5, 3), p[4]);

    // Hover and focus colours of the text field.
    Mouse(field, wxEVT_ENTER_WINDOW, 10, 10);
    EXPECT_EQ(pixel(field, 190, 15), p[1]) << "the shot is older than the hover";
    // A new picture is needed to see the hover colour, since the earlier image does not change
    // with the control.
    const wxImage hovered = testenv::RenderWindow(panel);
    const wxPoint fieldAt = field->GetPosition() + wxPoint(190, 15);
    EXPECT_EQ(At(hovered, fieldAt.x, fieldAt.y), p[2]);
    Focus(field, true);
    // The pointer leaves first, so that the colour sampled next comes from the focus alone and not
    // from the hover.
    Mouse(field, wxEVT_LEAVE_WINDOW, 300, 10);
    const wxImage focused = testenv::RenderWindow(panel);
    EXPECT_EQ(At(focused, fieldAt.x, fieldAt.y), p[3]);
    // Puts the field back to idle, because the next theme's pass expects the idle fill at the same
    // point.
    Focus(field, false);
  }
  panel->DestroyChildren();
}

}  // namespace
