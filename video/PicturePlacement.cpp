/*
 * Works out where a picture sits in its view. Boxes go in by value and come back changed, so the
 * caller holds all state. CornerDragFactor and ResizeFactor yield only a factor for a zoom to
 * apply, and Zoomed is the one step that checks the size limits.
 */
#include "video/PicturePlacement.h"

#include <algorithm>
#include <cmath>

namespace placement {
namespace {

bool WithinLimits(double width, double height) {
  // NaN and infinity fail too, so a bad factor leaves Zoomed's box as it was.
  auto ok = [](double v) { return std::isfinite(v) && v >= kMinShownPixels && v <= kMaxShownPixels; };
  return ok(width) && ok(height);
}

}  // namespace

float FitScale(float scale, Size picture, Size view) {
  if (picture.width <= 0 || picture.height <= 0) return scale;
  // The smaller ratio makes both directions fit: 1920 x 1080 in 960 x 600 gives min(0.5, 0.556) =
  // 0.5.
  const float fit = std::min(float(view.width) / float(picture.width), float(view.height) / float(picture.height));
  if (std::fabs(scale - 1.0f) <= 0.01f) return fit;
  if (picture.width > view.width || picture.height > view.height) return fit;
  return 1.0f;
}

Box Centred(Box box, Size view) {
  box.x = (view.width / 2) - box.width / 2;
  box.y = (view.height / 2) - box.height / 2;
  return box;
}

Box Zoomed(Box box, double factor) {
  const double width = box.width * factor;
  const double height = box.height * factor;
  if (!WithinLimits(width, height)) return box;
  const int cx = int(box.x + box.width / 2);
  const int cy = int(box.y + box.height / 2);
  return Box{cx - width / 2, cy - height / 2, width, height};
}

Box Panned(Box box, int dx, int dy) {
  box.x += dx;
  box.y += dy;
  return box;
}

double CornerDragFactor(double shownWidth, double shownHeight, int dx, int dy, int signX, int signY) {
  if (shownWidth == 0 || shownHeight == 0) return 1.0;
  // The box grows on both sides of its centre, so a corner moved by dx adds 2 * dx to the width.
  // Dragging a 200 x 100 picture outward by (10, 5) gives (1.1 + 1.1) / 2 = 1.1.
  return ((shownWidth + 2.0 * dx * signX) / shownWidth + (shownHeight + 2.0 * dy * signY) / shownHeight) * 0.5;
}

double ResizeFactor(Box box, Size picture, float scale, Size lastView, Size newView) {
  if (lastView.width <= 0 || lastView.height <= 0 || newView.height <= 0) return 1.0;
  // The larger share marks the limiting direction. An 800 x 450 box (1600 x 900 at 0.5) in an 800
  // x 600 view has s = 1; a new 1200 x 900 view gives target 1200 over shown 800, factor 1.5.
  const float s = std::max(float(box.height) / float(lastView.height), float(box.width) / float(lastView.width));
  const bool widerThanPicture =
      double(newView.width) / newView.height >= double(picture.width) / std::max(picture.height, 1);
  const int target = widerThanPicture ? int(newView.height * s) : int(newView.width * s);
  const int shown = widerThanPicture ? int(picture.height * scale) : int(picture.width * scale);
  if (shown == 0) return 1.0;
  return double(target) / shown;
}

bool FillsView(Box box, Size view) {
  if (view.width <= 0 || view.height <= 0) return false;
  const double share = std::max(box.width / view.width, box.height / view.height);
  return std::fabs(share - 1.0) <= 0.02;
}

Ndc PixelToNdc(double x, double y, Size view) {
  const float w = float(view.width);
  const float h = float(view.height);
  // Pixel y grows downwards and device y upwards, hence the flip: pixel (0, 0) becomes (-1, 1).
  return Ndc{float(x) / w * 2.0f - 1.0f, 1.0f - float(y) / h * 2.0f};
}

void NdcToPixel(Ndc ndc, Size view, int& x, int& y) {
  x = int((ndc.x + 1.0f) * 0.5f * float(view.width));
  y = int((1.0f - ndc.y) * 0.5f * float(view.height));
}

}  // namespace placement
