#pragma once
// The arithmetic of the picture's place in a view: fitting, centring, zooming about the centre,
// panning, the corner-drag zoom and the zoom that keeps the picture's share of a resized view,
// and the conversion between client pixels and normalised device coordinates. Plain values, no
// window and no GL, so tests use it without a display.

namespace placement {

// A size in whole pixels (a client area or a picture).
struct Size {
  int width = 0;
  int height = 0;
};

// The displayed rectangle of a picture in client pixels: top-left corner and size.
struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Zoom steps that would make the displayed picture smaller than this in either direction, or
// larger than kMaxShownPixels, are not applied: a picture of no width has no scale to return from.
constexpr double kMinShownPixels = 1.0;
constexpr double kMaxShownPixels = 1000000.0;

// The scale the fit step chooses. A picture at natural size (scale within 0.01 of 1) is fitted
// into the view; a scaled one goes back to natural size when that fits, else is fitted again.
float FitScale(float scale, Size picture, Size view);

// The box centred in the view (the view's halves by integer division).
Box Centred(Box box, Size view);

// The box scaled by factor about its centre, the centre first cut to whole pixels. The box is
// returned unchanged when the result would leave the size limits above.
Box Zoomed(Box box, double factor);

Box Panned(Box box, int dx, int dy);

// The zoom factor of a drag of a picture corner by (dx, dy) pixels; signX and signY (-1 or +1)
// give the corner's direction from the centre; shown is the displayed picture size.
double CornerDragFactor(double shownWidth, double shownHeight, int dx, int dy, int signX, int signY);

// The zoom that keeps the picture's share of the view along its limiting direction when the view
// goes from lastView to newView; box is the displayed rectangle, picture and scale the picture's
// size and current scale. Returns 1 when a size it divides by is zero.
double ResizeFactor(Box box, Size picture, float scale, Size lastView, Size newView);

// Whether the box fills the view along its limiting direction (within 2 %): a fitted picture,
// which the resize step fits again exactly rather than through whole-pixel steps.
bool FillsView(Box box, Size view);

// Normalised device coordinates of a client pixel, and back (each part truncated).
struct Ndc {
  float x = 0;
  float y = 0;
};
Ndc PixelToNdc(double x, double y, Size view);
void NdcToPixel(Ndc ndc, Size view, int& x, int& y);

}  // namespace placement
