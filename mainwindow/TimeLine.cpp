/*
 * Builds the timeline panel, paints its strip of ticks, buffered part, loop band and playhead, and
 * passes input on to a model that holds the state. The handlers hand raw positions and values to
 * the model, which answers with a Reaction; Apply turns that into control updates, calls to the
 * owner, mouse capture and repaints. Painting reads the other way, from model, palette and owner
 * to the screen, and leaves changes to other windows for after the paint, apart from the scroll
 * bar. The owner is kept as a plain pointer and used from nearly every path, so it must outlive
 * the panel.
 */
#include "mainwindow/TimeLine.h"

#include "uibase/Images.h"
#include "uibase/WxText.h"
#include "mainwindow/TimeLineOwner.h"
#include "widgets/OrvikSlider.h"
#include "widgets/OrvikSpinCtrl.h"
#include "widgets/OrvikStatic.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kButtonSize = 20;
// The strip's top edge below the controls, in device-independent pixels.
constexpr int kStripTopDip = 55;

// A button picture at 20 x 20; a picture that does not load stays blank (black).
wxImage LoadButtonImage(const char* name) {
  wxImage image = LoadAsset(name);
  // The fallback comes before the scaling because Rescale needs a valid image; either way the
  // result has the button's size.
  if (!image.IsOk()) image = wxImage(15, 15);
  image.Rescale(kButtonSize, kButtonSize, wxIMAGE_QUALITY_HIGH);
  return image;
}

// The white of a button picture in the theme's accent colour (slot 2). The loaded picture stays
// white, so a later tint after a theme change finds its white again.
wxBitmap Tinted(const wxImage& image, const wxColour& colour) {
  // Plain wxImage copies share one pixel buffer, so a deep copy is taken before the white is
  // replaced.
  wxImage copy = image.Copy();
  ReplaceWhite(copy, colour);
  return wxBitmap(copy);
}

}  // namespace

// Painting is the one event wired up here; the constructor binds the others at run time.
wxBEGIN_EVENT_TABLE(TimeLine, wxPanel)
  EVT_PAINT(TimeLine::OnPaint)
wxEND_EVENT_TABLE()

TimeLine::TimeLine(wxWindow* parentWindow, int id, const wxPoint& pos, const wxSize& size,
                   TimeLineOwner* timeLineOwner)
    : parent(parentWindow), owner(timeLineOwner), recordImage(15, 15), snapshotImage(15, 15), pauseImage(15, 15),
      playImage(15, 15), palette(&timeLineOwner->Palette()), model(float(timeLineOwner->CurrentDelay())) {
  // The wxAutoBufferedPaintDC in OnPaint requires this style. With it the system does not erase
  // the background, so Render has to clear the panel itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The window exists only from here on, so the child controls and everything else that needs a
  // real window must come after this call.
  Create(parent, id, pos, size, wxCLIP_CHILDREN | wxTAB_TRAVERSAL | wxWANTS_CHARS, "panel");
  layoutTimer = std::make_unique<wxTimer>(this);
  // wxImage can decode PNG only once its handler is registered, so this precedes the loading of
  // the button pictures.
  wxInitAllImageHandlers();
  // The panel itself takes the keys, not the field that had them last.
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    SetFocusIgnoringChildren();
    event.Skip();
  });
  SetBackgroundColour((*palette)[0]);

  recordImage = LoadButtonImage("RecordButton.png");
  snapshotImage = LoadButtonImage("SnapshotButton.png");
  pauseImage = LoadButtonImage("PauseButton.png");
  playImage = LoadButtonImage("PlayButton.png");

  // Nothing here is deleted by hand: child controls belong to their parent windows, and SetSizer
  // gives the panel the main sizer, which owns the nested one.
  topSizer = new wxBoxSizer(wxHORIZONTAL);
  mainSizer = new wxBoxSizer(wxVERTICAL);

  // The sliders, fields and label register themselves for re-theming.
  WidgetOwner* kit = owner->KitOwner();
  const auto text = [this](const std::vector<std::string>& keyPath, const std::string& defaultText) {
    return ToWx(owner->Translate(keyPath, defaultText));
  };
  auto* delayBox = new OrvikStaticBox(kit, this, wxID_ANY, text({"timeline", "delay"}, "Delay"), wxDefaultPosition,
                                      wxDefaultSize, wxHORIZONTAL);
  // The slider counts frames while the field beside it shows seconds. 6000 is only the starting
  // maximum; Apply sets a new one when the model asks the slider to follow.
  delaySlider = new OrvikSlider(kit, wxID_ANY, 0, 0, 6000, wxDefaultPosition, wxSize(150, -1), delayBox);
  delaySpin = new OrvikSpinCtrl(kit, delayBox, wxID_ANY, 0, 0, 9999999, 1, wxDefaultPosition, wxSize(100, 25),
                                wxBORDER_NONE);
  delaySpin->SetIncrement(5);
  delaySpin->SetDigits(2);
  secondsLabel = new OrvikStaticText(kit, delayBox, wxID_ANY, text({"timeline", "seconds"}, "seconds"));
  secondsLabel->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  delayBox->innerSizer->Add(delaySlider, 0, wxALIGN_CENTER_VERTICAL);
  delayBox->innerSizer->AddSpacer(10);
  delayBox->innerSizer->Add(delaySpin, 0, wxALIGN_CENTER_VERTICAL);
  delayBox->innerSizer->AddSpacer(10);
  delayBox->innerSizer->Add(secondsLabel, 0, wxALIGN_CENTER_VERTICAL);

  auto* captureBox = new OrvikStaticBox(kit, this, wxID_ANY, text({"timeline", "capture"}, "Capture"),
                                        wxDefaultPosition, wxSize(100, -1), wxHORIZONTAL);
  recordButton = new OrvikStaticBitmap(kit, captureBox, wxID_ANY, wxBitmapBundle(wxBitmap(recordImage)),
                                       wxDefaultPosition, wxSize(kButtonSize, kButtonSize));
  snapshotButton =
      new OrvikStaticBitmap(kit, captureBox, wxID_ANY, wxBitmapBundle(Tinted(snapshotImage, (*palette)[2])),
                            wxDefaultPosition, wxSize(kButtonSize, kButtonSize));
  captureBox->innerSizer->Add(recordButton, 0, wxALIGN_CENTER_VERTICAL);
  captureBox->innerSizer->AddSpacer(5);
  captureBox->innerSizer->Add(snapshotButton, 0, wxALIGN_CENTER_VERTICAL);

  // The speed starts at 100, so the button offers to pause.
  auto* speedBox = new OrvikStaticBox(kit, this, wxID_ANY, text({"timeline", "playbackspeed"}, "Playback speed"),
                                      wxDefaultPosition, wxDefaultSize, wxHORIZONTAL);
  playPauseButton = new OrvikStaticBitmap(kit, speedBox, wxID_ANY, wxBitmapBundle(Tinted(pauseImage, (*palette)[2])));
  speedSlider = new OrvikSlider(kit, wxID_ANY, 100, 0, 200, wxDefaultPosition, wxDefaultSize, speedBox);
  speedSpin = new OrvikSpinCtrl(kit, speedBox, wxID_ANY, 100, 0, 200, 1, wxDefaultPosition, wxSize(100, 20),
                                wxBORDER_NONE);
  speedSpin->SetDigits(0);
  speedBox->innerSizer->Add(playPauseButton, 0, wxALIGN_CENTER_VERTICAL);
  speedBox->innerSizer->Add(speedSlider, 0, wxALIGN_CENTER_VERTICAL);
  speedBox->innerSizer->AddSpacer(10);
  speedBox->innerSizer->Add(speedSpin, 0, wxALIGN_CENTER_VERTICAL);

  scrollBar = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL, wxDefaultValidator,
                              "scrollBar");

  // wxEXPAND already fills the row's height; a vertical alignment beside it means nothing.
  const int boxFlags = wxEXPAND | wxTOP;
  topSizer->AddSpacer(75);
  topSizer->Add(delayBox, 0, boxFlags, 3);
  topSizer->AddSpacer(25);
  topSizer->Add(captureBox, 0, boxFlags, 3);
  topSizer->AddSpacer(30);
  topSizer->Add(speedBox, 0, boxFlags, 3);
  topSizer->AddStretchSpacer(1);
  mainSizer->Add(topSizer);
  mainSizer->AddStretchSpacer(1);
  mainSizer->Add(scrollBar, 0, wxEXPAND, 0);
  // The arguments are position, thumb, range and page: a thumb of 3600 at position 3600 ends at
  // 7200, so the bar starts at its right end.
  scrollBar->SetScrollbar(3600, 3600, 7200, 1);
  // Must match the values just set, since UpdateScrollBar compares against this record to decide
  // whether the bar needs touching.
  shownScroll = {3600, 3600, 7200, 1};
  SetSizer(mainSizer, true);
  Layout();

  Bind(wxEVT_SIZE, &TimeLine::OnSize, this);
  speedSlider->Bind(wxEVT_SLIDER, &TimeLine::OnSpeedSlider, this);
  delaySlider->Bind(wxEVT_SLIDER, &TimeLine::OnDelaySlider, this);
  // wxWidgets runs the handler bound last first, so this one goes before the focus lambda bound
  // above; that lambda still runs because OnLeftDown skips the event.
  Bind(wxEVT_LEFT_DOWN, &TimeLine::OnLeftDown, this);
  Bind(wxEVT_RIGHT_DOWN, &TimeLine::OnRightDown, this);
  Bind(wxEVT_RIGHT_UP, &TimeLine::OnRightUp, this);
  Bind(wxEVT_LEFT_DCLICK, &TimeLine::OnLeftDClick, this);
  Bind(wxEVT_MOTION, &TimeLine::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &TimeLine::OnLeftUp, this);
  Bind(wxEVT_MOUSEWHEEL, &TimeLine::OnMouseWheel, this);
  // A notch moves the delay by a second and the speed by the speed field's step.
  delaySlider->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& event) {
    // The slider counts frames, so a second is one frame rate's worth: 30 at 30 fps. The lower
    // bound of 1 keeps the wheel working when the rate is below one.
    OnSliderWheel(delaySlider, std::max(1, int(model.Fps())), delayWheel, event);
  });
  speedSlider->Bind(wxEVT_MOUSEWHEEL,
                    [this](wxMouseEvent& event) { OnSliderWheel(speedSlider, 10, speedWheel, event); });
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &TimeLine::OnCaptureLost, this);
  delaySpin->Bind(wxEVT_SPINCTRLDOUBLE, &TimeLine::OnDelaySpin, this);
  speedSpin->Bind(wxEVT_SPINCTRLDOUBLE, &TimeLine::OnSpeedSpin, this);
  Bind(wxEVT_TIMER, &TimeLine::OnTimer, this, layoutTimer->GetId());
  scrollBar->Bind(wxEVT_SCROLL_THUMBTRACK, &TimeLine::OnScroll, this);
  recordButton->Bind(wxEVT_LEFT_DOWN, &TimeLine::OnRecordClicked, this);
  snapshotButton->Bind(wxEVT_LEFT_DOWN, &TimeLine::OnSnapshotClicked, this);
  playPauseButton->Bind(wxEVT_LEFT_DOWN, &TimeLine::OnPlayPauseClicked, this);
  speedSpin->SetIncrement(10);

  // A click gives the panel the keys (the space bar records). Its GTK widget must be able to take
  // them itself: its fields take the focus too, so the toolkit would hand it on to one of them.
  SetCanFocus(true);
  layoutTimer->StartOnce(1000);
  Refresh();
}

TimeLine::~TimeLine() {
  // wxWidgets does not allow a window to be destroyed while it holds the mouse capture, which
  // happens if the panel closes in the middle of a drag.
  if (HasCapture()) ReleaseMouse();
  layoutTimer->Stop();
}

void TimeLine::SetFps(int fps) { model.SetFps(float(fps)); }

void TimeLine::SetDelay(float frames) {
  TimeLineModel::Reaction r;
  // Only the delay flag is filled in; the other flags keep their defaults, and Apply does the rest
  // as for any input.
  r.delayChanged = model.SetDelay(frames);
  Apply(r);
}

// Carries out what the model decided. Handlers should go through here instead of repeating these
// steps, so that the owner, the controls and the capture stay in step with the model.
void TimeLine::Apply(const TimeLineModel::Reaction& r) {
  if (r.delayChanged) {
    delaySpin->SetValue(model.DelaySeconds());
    owner->SetDelay(model.DelayFrames());
  }
  if (r.delaySliderFollows) {
    // The range goes first, so a delay beyond the old maximum already fits when the value is set.
    delaySlider->SetMax(model.DelaySliderMax());
    delaySlider->SetValue(model.DelayFrames());
  }
  if (r.speedSliderTo100) speedSlider->SetValue(100);
  if (r.speedChanged) ShowSpeedImage();
  // The HasCapture checks keep captures and releases paired: wxWidgets asserts on a second capture
  // by the same window and on a release without one.
  if (r.captureMouse && !HasCapture()) CaptureMouse();
  if (r.releaseMouse && HasCapture()) ReleaseMouse();
  if (r.viewChanged) {
    UpdateTicks();
    UpdateScrollBar();
  }
  if (r.redraw) Refresh();
}

void TimeLine::OnNewFrame() {
  const auto r = model.OnNewFrame();
  Apply(r);
  // The playhead moved; Refresh only invalidates, so frames that come faster than paints
  // share one paint.
  if (r.delayChanged) Refresh();
}

void TimeLine::OnKeyDown(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_SPACE) ToggleRecording();
  event.Skip();
}

void TimeLine::ToggleRecording() {
  owner->ToggleRecording();
  // The owner may refuse to start (no writer): the button shows what it did.
  SyncRecordButton();
}

void TimeLine::SyncRecordButton() {
  // Cleared before the early return, so a later paint can queue another sync even when this one
  // finds nothing to change.
  syncQueued = false;
  const bool recording = owner->IsRecording();
  // isRecording is the state the button shows, not the owner's; the picture is loaded again only
  // when the two differ.
  if (recording == isRecording) return;
  isRecording = recording;
  recordImage = LoadButtonImage(recording ? "RecordButtonStop.png" : "RecordButton.png");
  recordButton->SetBitmap(wxBitmapBundle(wxBitmap(recordImage)));
}

void TimeLine::ShowSpeedImage() {
  playPauseButton->SetBitmap(wxBitmapBundle(Tinted(model.ShowsPlayImage() ? playImage : pauseImage, (*palette)[2])));
}

void TimeLine::UpdateTicks() {
  // The model may return no new ticks, in which case the old ones stay and are drawn again.
  if (auto built = model.BuildTicks(GetClientSize().x)) ticks = std::move(*built);
  Refresh();
}

void TimeLine::UpdateScrollBar() {
  const auto s = model.Scroll(owner->FramesBuffered());
  // Render comes through here at every paint, so the native bar is set only when one of the four
  // values has changed.
  if (s.position == shownScroll.position && s.thumb == shownScroll.thumb && s.range == shownScroll.range &&
      s.page == shownScroll.page)
    return;
  shownScroll = s;
  scrollBar->SetScrollbar(s.position, s.thumb, s.range, s.page);
}

// ---- painting ------------------------------------------------------------------------------

void TimeLine::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  Render(dc);
  // The main window refreshes the panel every second: the record button catches up with a
  // recording that started or ended without this panel (outside the paint, which must not
  // change other windows).
  if (!syncQueued && isRecording != owner->IsRecording()) {
    // Paints that arrive before the queued call has run see this flag and do not queue a second
    // one.
    syncQueued = true;
    CallAfter(&TimeLine::SyncRecordButton);
  }
}

void TimeLine::Render(wxDC& dc) {
  // Converted once for the life of the process.
  static const int stripTop = FromDIP(kStripTopDip);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  const std::int64_t buffered = owner->FramesBuffered();
  UpdateScrollBar();
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
  // Without a graphics context the panel just stays cleared to its background.
  if (!gc) return;
  gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
  model.EnsureFps();
  const double width = GetClientSize().x;
  Draw(gc.get(), width, stripTop, buffered);

  // Drawn after the strip so it lies on top of the ticks and the loop band; the two shadows below
  // are then laid over it as well.
  const double playhead = model.PlayheadX(width);
  gc->SetPen(*wxTRANSPARENT_PEN);
  gc->SetBrush(wxBrush(wxColour(200, 50, 50)));
  gc->DrawRectangle(playhead, stripTop, 1, 500);
  // The 4-pixel handle runs from 1.5 left of the playhead to 2.5 right of it, so its middle is at
  // +0.5, the middle of the 1-pixel line.
  gc->DrawRectangle(playhead - 1.5, stripTop, 4, 20);

  // Two shadows fade from translucent black to nothing. With the strip's top at 55 they cover 55
  // to 70, under the controls, and 80 to 105, under the ruler.
  gc->SetBrush(gc->CreateLinearGradientBrush(0, stripTop, 0, stripTop + 15, wxColour(0, 0, 0, 100),
                                             wxColour(0, 0, 0, 0)));
  gc->DrawRectangle(0, stripTop, width, 15);
  gc->SetBrush(gc->CreateLinearGradientBrush(0, stripTop + 25, 0, stripTop + 50, wxColour(0, 0, 0, 75),
                                             wxColour(0, 0, 0, 0)));
  gc->DrawRectangle(0, stripTop + 25, width, 25);
}

// Paints back to front, so the order of the blocks matters: empty strip, buffered part, loop band,
// then ticks and grid lines. The ruler is the top 25 pixels and the track lies below it.
void TimeLine::Draw(wxGraphicsContext* gc, double width, double y0, std::int64_t buffered) {
  const ThemePalette& p = *palette;
  const wxPen outline(p[8], 1, wxPENSTYLE_SOLID);
  gc->SetPen(outline);
  gc->SetBrush(wxBrush(p[6]));
  gc->DrawRectangle(0, y0, width, 35);
  gc->SetBrush(wxBrush(p[9]));
  // Covers the lowest 10 pixels of the ruler rectangle, which is 35 high. The oversized extents
  // here and below are simply cut off at the panel's edge.
  gc->DrawRectangle(0, y0 + 25, 9999, 999);

  static const wxFont labelFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial");
  gc->SetFont(labelFont, p[4]);

  // The buffered part; the whole strip when its oldest frame lies left of the panel.
  gc->SetPen(outline);
  const int left = model.BufferedLeft(width, buffered);
  const double from = left < 0 ? 0 : left;
  gc->SetBrush(wxBrush(p[10]));
  // The width is the full panel width even when the start is further right; the excess falls
  // outside the panel.
  gc->DrawRectangle(from, y0 + 25, width, 999);
  gc->SetBrush(wxBrush(p[7]));
  gc->DrawRectangle(from, y0, width, 25);

  gc->SetPen(*wxTRANSPARENT_PEN);
  if (model.LoopActive()) {
    const auto band = model.LoopBand(width);
    gc->SetBrush(wxBrush(p[11]));
    gc->DrawRectangle(band.x, y0 + 25, band.width, 100);
    gc->SetBrush(wxBrush(p[12]));
    // The left edge lies just outside the band and the right edge straddles its end: for x 200 and
    // width 100 they cover 199 to 200 and 299 to 301.
    gc->DrawRectangle(band.x - 1, y0 + 25, 1, 100);
    gc->DrawRectangle(band.x + band.width - 1, y0 + 25, 2, 100);
  }

  const wxBrush tickBrush(p[14]);
  const wxBrush gridBrush(p[13]);
  gc->SetBrush(tickBrush);
  const double minor = TimeLineModel::MinorTickSpacing(ticks);
  for (std::size_t k = 0; k < ticks.size(); ++k) {
    const double x = ticks[k].x;
    gc->DrawRectangle(x, y0, 1, ticks[k].height);
    // Each tick but the first gets ten marks, alternately 10 and 5 high. With a spacing of 8 they
    // stand at x, x + 8 and so on to x + 72, the first one on the tick itself.
    if (k > 0)
      for (int j = 0; j < 10; ++j) gc->DrawRectangle(x + j * minor, y0, 1, j % 2 == 0 ? 10 : 5);
    if (k % 2 == 0) gc->DrawText(wxString(TimeLineModel::TickLabel(k)), x + 3, y0 + 10);
    if (TimeLineModel::HasGridLine(k)) {
      gc->SetBrush(gridBrush);
      gc->DrawRectangle(x, y0 + 25, 1, 5000);
      // The tick brush must be put back, or the following ticks would be drawn in the grid colour.
      gc->SetBrush(tickBrush);
    }
  }
}

// ---- mouse ---------------------------------------------------------------------------------

void TimeLine::OnSize(wxSizeEvent& event) {
  // The ticks are built for a given panel width, so a new size needs a new set.
  UpdateTicks();
  Refresh();
  event.Skip();
}

void TimeLine::OnLeftDown(wxMouseEvent& event) {
  SetFocusIgnoringChildren();
  owner->SetActivePanel(this);
  Apply(model.LeftDown(event.GetX(), event.GetY(), GetClientSize().x));
  event.Skip();
}

void TimeLine::OnLeftUp(wxMouseEvent&) { Apply(model.LeftUp()); }

void TimeLine::OnRightDown(wxMouseEvent& event) {
  SetFocusIgnoringChildren();
  owner->SetActivePanel(this);
  Apply(model.RightDown(event.GetX(), event.GetY(), GetClientSize().x));
}

void TimeLine::OnRightUp(wxMouseEvent&) { Apply(model.RightUp()); }

void TimeLine::OnLeftDClick(wxMouseEvent& event) { Apply(model.LeftDoubleClick(event.GetY())); }

void TimeLine::OnMotion(wxMouseEvent& event) { Apply(model.Motion(event.GetX(), event.GetY(), GetClientSize().x)); }

void TimeLine::OnMouseWheel(wxMouseEvent& event) {
  Apply(model.Wheel(event.GetWheelRotation(), event.GetWheelDelta(), event.ControlDown()));
}

void TimeLine::OnSliderWheel(OrvikSlider* slider, int step, WheelNotches& notches, wxMouseEvent& event) {
  // The counter belongs to one slider and is kept between events by the caller; a turn that does
  // not yet yield a notch ends here.
  const int n = notches.Add(event.GetWheelRotation(), event.GetWheelDelta());
  if (n == 0) return;
  // Computed in 64 bits so that a large value or step cannot overflow before the clamp. For the
  // speed slider, 195 and one notch up give 205, which becomes 200.
  const std::int64_t wanted = std::int64_t(slider->value) + std::int64_t(n) * step;
  // std::clamp is undefined when the upper bound is below the lower one, hence the max for an
  // inverted range.
  const int v = int(std::clamp<std::int64_t>(wanted, slider->minValue, std::max(slider->minValue, slider->maxValue)));
  slider->SetValue(v);
  // The wheel's move is sent as an ordinary slider event, so OnDelaySlider or OnSpeedSlider
  // handles it like a drag. wxPostEvent queues a copy, so the handler runs later and this local
  // may go.
  wxCommandEvent moved(wxEVT_SLIDER, wxID_ANY);
  moved.SetInt(v);
  moved.SetEventObject(slider);
  wxPostEvent(slider, moved);
}

// Another window took the mouse: the press it belonged to is over.
void TimeLine::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The model is told that the buttons came up, so no drag or selection is left open. If it asks
  // for a release, Apply's HasCapture check skips it, as the capture is already gone.
  if (model.SelectingLoop()) Apply(model.RightUp());
  if (model.Dragging()) Apply(model.LeftUp());
}

void TimeLine::OnScroll(wxScrollEvent& event) {
  // The thumb position means something only relative to the bar's current range and thumb size, so
  // all three go to the model.
  Apply(model.ThumbDragged(event.GetPosition(), scrollBar->GetRange(), scrollBar->GetThumbSize()));
}

void TimeLine::OnTimer(wxTimerEvent&) {
  Apply(model.Relayout());
  Refresh();
}

// ---- controls ------------------------------------------------------------------------------

void TimeLine::OnDelaySlider(wxCommandEvent& event) {
  const int frames = event.GetInt();
  // The model takes the new delay before the owner is told, so an owner that asks the panel back
  // already finds the new state.
  Apply(model.DelaySliderMoved(frames));
  owner->OnDelayChanged(frames);
  Refresh();
}

void TimeLine::OnDelaySpin(wxSpinDoubleEvent& event) {
  Apply(model.DelaySpinChanged(event.GetValue()));
  // The field gives seconds and the slider needs frames, so it takes the model's value rather than
  // the event's.
  delaySlider->ChangeValue(model.DelayFrames());
  Refresh();
}

void TimeLine::OnSpeedSlider(wxCommandEvent& event) {
  Apply(model.SpeedSliderMoved(event.GetInt()));
  // After a snap to 100 the field keeps showing the unchanged speed.
  speedSpin->SetValue(model.Speed());
}

void TimeLine::OnSpeedSpin(wxSpinDoubleEvent& event) { Apply(model.SpeedSpinChanged(event.GetValue())); }

void TimeLine::OnPlayPauseClicked(wxMouseEvent&) {
  Apply(model.PlayPauseClicked());
  // The button changes the speed without either control being touched, so both are set from the
  // model; the slider drops any fraction.
  speedSlider->ChangeValue(int(model.Speed()));
  speedSpin->SetValue(model.Speed());
}

// The click takes the same path as the space bar, so the picture changes only if the owner's
// recording state did.
void TimeLine::OnRecordClicked(wxMouseEvent&) { ToggleRecording(); }

void TimeLine::OnSnapshotClicked(wxMouseEvent&) { owner->SaveSnapshot(); }
