#pragma once
// Owner-drawn horizontal sliders: an integer slider with a round knob, and the playback bar's
// position slider with in and out markers that choose a section of the opened video.
//
// The track runs from x = 10 to x = w - 10; a value and a marker frame map to the same track
// position. GUI thread only, except that other threads may read the marker frames.

#include "uibase/UiDefinitions.h"

#include <wx/control.h>

#include <atomic>

class WidgetOwner;
class wxDC;

class OrvikSlider : public wxControl {
 public:
  // The position is not used; with the default size the slider is 15 pixels high.
  OrvikSlider(WidgetOwner* owner, wxWindowID id, int value, int minValue, int maxValue, const wxPoint& pos,
              const wxSize& size, wxWindow* parent);
  ~OrvikSlider() override;

  // Clamps to [minValue, maxValue], then processes EVT_SLIDER_CHANGED at once with the value
  // as requested (before clamping), then repaints.
  void SetValue(int v);
  // No event. A value above the maximum raises the maximum; one below the minimum gives the
  // minimum.
  void ChangeValue(int v);
  // Leaves the value as it is.
  void SetMax(int m);

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusRecursively() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // Read directly by the owners.
  int value;
  int minValue;
  int maxValue;
  bool dragging = false;  // the left button went down on the slider and has not come up

 protected:
  wxSize DoGetBestSize() const override { return wxSize(100, 15); }

  // Track width in pixels, never negative (the window may be narrow before layout).
  int TrackWidth() const;
  // (v - min) / (max - min) clamped to [0, 1]; 0 for an empty range.
  double Fraction(int v) const;
  // The track's x for a value: 10 + trunc(track width * fraction).
  int TrackX(int v) const;
  // The value under a pointer x, clamped to [min, max]; the minimum when the range or the
  // track is empty.
  int ValueAt(int x) const;
  // Background and track, common to both sliders.
  void PaintBase(wxDC& dc) const;

  virtual void OnPaint(wxPaintEvent& event);
  virtual void OnLeftDown(wxMouseEvent& event);
  virtual void OnMotion(wxMouseEvent& event);
  virtual void OnLeftUp(wxMouseEvent& event);
  virtual void OnCaptureLost(wxMouseCaptureLostEvent& event);

  WidgetOwner* owner;
  const ThemePalette* palette;

 private:
  void MoveTo(int x);
};

// The hit area of a marker of the video slider; only x changes after construction.
struct SliderMarker {
  SliderMarker(WidgetOwner*, wxWindow*, wxWindowID, const wxPoint& pos, const wxSize& size)
      : x(pos.x), y(pos.y), width(size.x), height(size.y) {}
  bool Contains(const wxPoint& p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }

  int x, y, width, height;
};

// The playback position slider. The played span runs from the in marker to the value; the
// markers are dragged to choose a section and post no event.
class OrvikVideoSlider : public OrvikSlider {
 public:
  OrvikVideoSlider(WidgetOwner* owner, wxWindow* parent, wxWindowID id, int value, int minValue, int maxValue,
                   const wxPoint& pos, const wxSize& size);
  ~OrvikVideoSlider() override;

  // A new video: the markers go to frame 0 and to frameCount. No repaint. The frame rate is
  // not used.
  void SetVideoInfo(float fps, int frameCount);

  // Written on the GUI thread only; the playback thread reads them on every frame.
  std::atomic<int> inFrame{0};
  std::atomic<int> outFrame;
  int frameCount = 0;
  SliderMarker startMarker;
  SliderMarker endMarker;
  SliderMarker* draggedMarker = nullptr;

 protected:
  // Takes the dragged marker's frame from its x, keeps the markers in order, pushes the
  // value inside them and repaints. No event.
  void UpdateMarker(SliderMarker* marker);

  void OnPaint(wxPaintEvent& event) override;
  void OnLeftDown(wxMouseEvent& event) override;
  void OnMotion(wxMouseEvent& event) override;
  void OnLeftUp(wxMouseEvent& event) override;
  void OnCaptureLost(wxMouseCaptureLostEvent& event) override;

 private:
  static constexpr int markerWidth = 15;
  // Each marker is centred on its frame's track position; done at every paint and before a
  // press is tested, so a resize never leaves them behind.
  void PlaceMarkers();

  int grabOffset = 0;  // pointer x minus the dragged marker's x at the press
};
