/*
 * Paints two sliders by hand and turns pointer positions into values. TrackX maps a value to a
 * pixel and ValueAt maps a pixel back, both over a track inset by 10 pixels at each end. Presses
 * and drags go through MoveTo, which stores the value and reports it. The video slider adds an in
 * and an out marker: a press on one drags it, a press elsewhere falls through to the plain slider.
 * inFrame and outFrame hold the markers' positions, and PlaceMarkers derives their pixels from
 * them.
 */
#include "widgets/OrvikSlider.h"

#include "widgets/WidgetOwner.h"

#include <wx/dcbuffer.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
}  // namespace

// ---- OrvikSlider ---------------------------------------------------------------------------

OrvikSlider::OrvikSlider(WidgetOwner* owner, wxWindowID id, int value, int minValue, int maxValue,
                         const wxPoint&, const wxSize& size, wxWindow* parent)
    : value(value), minValue(minValue), maxValue(maxValue), owner(owner),
      palette(&owner->Palette()) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, wxDefaultPosition, size, wxBORDER_NONE, wxDefaultValidator, "control");
  SetInitialSize(size);
  // Without a given size the height is fixed at 15 pixels, while -1 leaves the width to the
  // layout.
  if (size == wxDefaultSize) {
    SetMinSize(wxSize(-1, 15));
    SetMaxSize(wxSize(-1, 15));
  }
  owner->RegisterThemedWindow(this);
  SetBackgroundColour(*wxWHITE);

  Bind(wxEVT_PAINT, &OrvikSlider::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { SetCursor(wxCursor(wxCURSOR_HAND)); });
  Bind(wxEVT_LEFT_DOWN, &OrvikSlider::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &OrvikSlider::OnLeftUp, this);
  Bind(wxEVT_MOTION, &OrvikSlider::OnMotion, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &OrvikSlider::OnCaptureLost, this);
  Refresh();
}

OrvikSlider::~OrvikSlider() {
  // A window must not be destroyed while it holds the mouse capture, which is the case if it goes
  // away in mid-drag.
  if (HasCapture()) ReleaseMouse();
}

void OrvikSlider::SetValue(int v) {
  value = v > maxValue ? maxValue : (v < minValue ? minValue : v);
  wxCommandEvent changed(EVT_SLIDER_CHANGED, GetId());
  changed.SetInt(v);
  changed.SetEventObject(this);
  // Handlers run inside this call and already find the new value stored; one that calls SetValue
  // again re-enters this method.
  ProcessWindowEvent(changed);
  Refresh();
}

// Sends no event. A value above the range widens it, one below is clamped: with 0 to 100, 120
// makes both value and maxValue 120, while -5 becomes 0.
void OrvikSlider::ChangeValue(int v) {
  if (v > maxValue) {
    maxValue = v;
    value = v;
  } else if (v < minValue) {
    value = minValue;
  } else {
    value = v;
  }
  Refresh();
}

// Leaves value as it is, even above m; Fraction's clamp then keeps the thumb at the track's right
// end.
void OrvikSlider::SetMax(int m) {
  maxValue = m;
  Refresh();
}

int OrvikSlider::TrackWidth() const { return std::max(GetClientSize().x - 20, 0); }

double OrvikSlider::Fraction(int v) const {
  // An empty range counts as the track's start, which also avoids a division by zero.
  if (maxValue <= minValue) return 0.0;
  const double f = (double(v) - minValue) / (double(maxValue) - minValue);
  return std::clamp(f, 0.0, 1.0);
}

// In a window 220 wide the track is 200; with a range of 0 to 100, value 25 lands at 10 + 50 = 60.
int OrvikSlider::TrackX(int v) const { return 10 + int(std::trunc(TrackWidth() * Fraction(v))); }

// The inverse of TrackX, rounding down within a positive range: with the same 200-pixel track and
// 0 to 100, x = 60 gives 25 and x = 61 gives 25.5, cut to 25.
int OrvikSlider::ValueAt(int x) const {
  const int width = TrackWidth();
  if (maxValue <= minValue || width <= 0) return minValue;
  const float t = float(x - 10) / float(width);
  const float v = float(minValue) + float(maxValue - minValue) * t;
  // Clamped before the conversion, so a pointer far outside cannot overflow the int.
  if (v <= float(minValue)) return minValue;
  if (v >= float(maxValue)) return maxValue;
  // A float cannot hold every large int exactly, so the result is clamped once more as an int.
  return std::clamp(int(std::trunc(v)), minValue, maxValue);
}

void OrvikSlider::PaintBase(wxDC& dc) const {
  const wxSize size = GetClientSize();
  const int w = size.x, h = size.y, half = h / 2, quarter = half / 2;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush((*palette)[0]));
  dc.DrawRectangle(0, 0, w, h);
  dc.SetPen(*wxGREY_PEN);
  dc.SetBrush(wxBrush((*palette)[1]));
  // With h = 24, half is 12 and quarter 6: the track runs from y = 6 to 18 and its ends are full
  // half circles.
  dc.DrawRoundedRectangle(10, half - quarter, TrackWidth(), half, quarter);
}

void OrvikSlider::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC paintDc(this);
  wxGCDC dc(paintDc);
  if (!dc.GetGraphicsContext()) return;
  const int h = GetClientSize().y, half = h / 2;
  PaintBase(dc);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush((*palette)[2]));
  dc.DrawEllipse(TrackX(value) - half, 0, h, h);
}

void OrvikSlider::MoveTo(int x) {
  const int v = ValueAt(x);
  // Two events result: SetValue sends EVT_SLIDER_CHANGED at once, and wxEVT_SLIDER is queued
  // below. The second comes only from pointer input, so listeners can tell it from a SetValue call
  // in code.
  SetValue(v);
  wxCommandEvent moved(wxEVT_SLIDER, wxID_ANY);
  moved.SetInt(v);
  moved.SetEventObject(this);
  wxPostEvent(this, moved);
  Refresh();
}

void OrvikSlider::OnLeftDown(wxMouseEvent& event) {
  MoveTo(event.GetX());
  dragging = true;
  // The capture keeps motion and release events coming while the pointer is outside the window.
  if (!HasCapture()) CaptureMouse();
}

void OrvikSlider::OnMotion(wxMouseEvent& event) {
  if (dragging) MoveTo(event.GetX());
}

void OrvikSlider::OnLeftUp(wxMouseEvent&) {
  dragging = false;
  if (HasCapture()) ReleaseMouse();
}

// The toolkit has already taken the capture away, so there is nothing to release here.
void OrvikSlider::OnCaptureLost(wxMouseCaptureLostEvent&) { dragging = false; }

// ---- OrvikVideoSlider ----------------------------------------------------------------------

OrvikVideoSlider::OrvikVideoSlider(WidgetOwner* owner, wxWindow* parent, wxWindowID id, int value, int minValue,
                                   int maxValue, const wxPoint& pos, const wxSize& size)
    : OrvikSlider(owner, id, value, minValue, maxValue, pos, size, parent),
      outFrame(maxValue),
      startMarker(owner, parent, wxID_ANY, wxPoint(0, size.y / 3), wxSize(markerWidth, 25)),
      endMarker(owner, parent, wxID_ANY, wxPoint(0, size.y / 3), wxSize(markerWidth, 25)) {
  PlaceMarkers();
}

OrvikVideoSlider::~OrvikVideoSlider() = default;

// Selects the whole video but leaves the slider's range alone; with a count above maxValue the end
// marker sits at the track's right end.
void OrvikVideoSlider::SetVideoInfo(float, int count) {
  frameCount = count;
  inFrame = 0;
  outFrame = count;
  PlaceMarkers();
}

void OrvikVideoSlider::PlaceMarkers() {
  startMarker.x = TrackX(inFrame) - markerWidth / 2;
  endMarker.x = TrackX(outFrame) - markerWidth / 2;
}

// Reads the frame under the marker's centre, stops it at the other marker and pulls value along
// when the marker passes it, without an event. With outFrame at 50, dragging the in marker to 70
// leaves inFrame at 50. The inner max and min keep the lower bound from exceeding the upper, which
// std::clamp requires.
void OrvikVideoSlider::UpdateMarker(SliderMarker* marker) {
  const int frame = ValueAt(marker->x + markerWidth / 2);
  if (marker == &startMarker) {
    inFrame = std::clamp(frame, minValue, std::max(minValue, outFrame.load()));
    if (inFrame > value) value = inFrame;
  } else {
    outFrame = std::clamp(frame, std::min(inFrame.load(), maxValue), maxValue);
    if (outFrame < value) value = outFrame;
  }
  PlaceMarkers();
  Refresh();
}

void OrvikVideoSlider::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC paintDc(this);
  wxGCDC dc(paintDc);
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  if (!gc) return;
  // The width or range may have changed since the markers were last placed, and neither a resize
  // nor SetMax moves them.
  PlaceMarkers();
  const int h = GetClientSize().y, half = h / 2, quarter = half / 2;
  PaintBase(dc);

  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush((*palette)[2]));
  const int spanStart = TrackX(inFrame);
  const int spanLength = TrackX(value) - spanStart;
  // The span runs from the in marker to the current value; its length is negative while value lies
  // before the marker, and then nothing is drawn.
  if (value != minValue && spanLength > 0) dc.DrawRoundedRectangle(spanStart, half - quarter, spanLength, half, quarter);

  gc->SetPen(*wxWHITE_PEN);
  gc->SetBrush(wxBrush((*palette)[2]));
  const double trackTop = half - quarter, r = quarter, centreY = trackTop + half / 2;
  const double mw = markerWidth;

  wxGraphicsPath in = gc->CreatePath();
  const double ix = startMarker.x;
  // The arc runs from top to bottom through the left, so the in marker is round outside and flat
  // towards the span. With h = 24 its radius is 8 around y = 12, and its ends at 4 and 20 meet the
  // straight edge's corners.
  in.AddArc(ix + r + 1, centreY, r + 2, 1.5 * pi, 0.5 * pi, false);
  in.AddLineToPoint(ix + mw, trackTop + 2 * r + 2);
  in.AddLineToPoint(ix + mw, trackTop - 2);
  in.CloseSubpath();
  gc->DrawPath(in, wxODDEVEN_RULE);

  wxGraphicsPath out = gc->CreatePath();
  const double ox = endMarker.x;
  // The mirror image: the same arc taken through the right, with the flat edge on the left.
  out.AddArc(ox + mw - r - 1, centreY, r + 2, 1.5 * pi, 0.5 * pi, true);
  out.AddLineToPoint(ox, trackTop + 2 * r + 2);
  out.AddLineToPoint(ox, trackTop - 2);
  out.CloseSubpath();
  gc->DrawPath(out, wxODDEVEN_RULE);
}

void OrvikVideoSlider::OnLeftDown(wxMouseEvent& event) {
  // The hit test uses the markers' pixel positions, so they are brought up to date first.
  PlaceMarkers();
  const wxPoint p = event.GetPosition();
  // Where the markers overlap, the start marker wins.
  draggedMarker = startMarker.Contains(p) ? &startMarker : endMarker.Contains(p) ? &endMarker : nullptr;
  if (!draggedMarker) {
    OrvikSlider::OnLeftDown(event);
    return;
  }
  // Remembers where the marker was gripped, so it does not jump: a press 3 pixels from its left
  // edge keeps it 3 pixels behind the pointer.
  grabOffset = p.x - draggedMarker->x;
  if (!HasCapture()) CaptureMouse();
}

void OrvikVideoSlider::OnMotion(wxMouseEvent& event) {
  if (!draggedMarker) {
    OrvikSlider::OnMotion(event);
    return;
  }
  // Only a provisional position; UpdateMarker turns it into a frame and snaps the marker to that
  // frame's pixel.
  draggedMarker->x = event.GetX() - grabOffset;
  UpdateMarker(draggedMarker);
}

void OrvikVideoSlider::OnLeftUp(wxMouseEvent& event) {
  draggedMarker = nullptr;
  // The base handler releases the capture for marker drags too.
  OrvikSlider::OnLeftUp(event);
}

void OrvikVideoSlider::OnCaptureLost(wxMouseCaptureLostEvent& event) {
  draggedMarker = nullptr;
  OrvikSlider::OnCaptureLost(event);
}
