/*
 * Turns slider, mouse, wheel and per-frame input into a new delay, speed, loop and view, and
 * collects in a Reaction what the panel must refresh. Delays count back from the newest frame, so
 * a picture that stays put gets a larger delay with each frame that arrives; OnNewFrame does that
 * ageing. FrameAt and XOf convert between pixels and delays and must stay each other's inverse,
 * since the mouse methods use one and the drawing geometry the other. Delay changes are refused
 * until a frame rate is set.
 */
#include "mainwindow/timelinemodel/TimeLineModel.h"

#include "platform/Numbers.h"

#include <utility>

int WheelNotches::Add(int rotation, int wheelDelta) {
  if (rotation == 0) return 0;
  if (wheelDelta <= 0) return rotation > 0 ? 1 : -1;
  // The division below truncates toward zero, so what is left keeps the sign of the turn. With a
  // delta of 120, three rotations of 50 give 0, 0 and 1 notch and leave 30; a following -30 drops
  // that rest and starts from -30.
  if ((rotation > 0) != (remainder > 0)) remainder = 0;
  remainder += rotation;
  const int notches = remainder / wheelDelta;
  remainder -= notches * wheelDelta;
  return notches;
}

void TimeLineModel::EnsureFps() {
  if (fps == 0) fps = 30;
}

bool TimeLineModel::SetDelay(float frames) {
  if (fps == 0) return false;
  delay = frames;
  return true;
}

// Sets the flag only when the delay was accepted and never clears it, so one input may call this
// several times on the same Reaction.
void TimeLineModel::SetDelayInto(float frames, Reaction& r) {
  if (SetDelay(frames)) r.delayChanged = true;
}

double TimeLineModel::DelaySeconds() const { return fps == 0 ? 0.0 : double(delay) / double(fps); }

std::string TimeLineModel::DelaySecondsText() const { return numbers::FormatFixed(DelaySeconds(), 2); }

TimeLineModel::Reaction TimeLineModel::DelaySliderMoved(int frames) {
  Reaction r;
  SetDelayInto(float(frames), r);
  r.redraw = true;
  return r;
}

TimeLineModel::Reaction TimeLineModel::DelaySpinChanged(double seconds) {
  Reaction r;
  // 2.5 seconds at 30 frames a second become a delay of 75 frames. At rate 0 the product means
  // nothing, but SetDelay refuses it.
  SetDelayInto(float(seconds * fps), r);
  r.redraw = true;
  return r;
}

void TimeLineModel::ApplySpeedInput(double percent, Reaction& r) {
  // Exactly 100 lies inside the snapping range too, so it has to be tested first or real time
  // could never be set.
  if (percent == 100) {
    speed = 100;
  } else if (percent > 95 && percent < 105) {
    // Near real time snaps to it; the speed stays what it was.
    r.speedSliderTo100 = true;
  } else {
    speed = float(percent);
  }
  r.speedChanged = true;
}

TimeLineModel::Reaction TimeLineModel::SpeedSliderMoved(int percent) {
  Reaction r;
  ApplySpeedInput(percent, r);
  return r;
}

TimeLineModel::Reaction TimeLineModel::SpeedSpinChanged(double percent) {
  Reaction r;
  ApplySpeedInput(percent, r);
  return r;
}

TimeLineModel::Reaction TimeLineModel::PlayPauseClicked() {
  Reaction r;
  // Resuming goes to 100; the speed before the pause is not remembered.
  speed = speed == 0 ? 100.0f : 0.0f;
  r.speedChanged = true;
  return r;
}

TimeLineModel::Reaction TimeLineModel::OnNewFrame() {
  Reaction r;
  // The newest position and, in a loop, both edges grow by one per frame, so newest minus an edge
  // keeps naming the same picture.
  ++newest;
  // The delay's growth per frame: 1 at speed 0 (the picture stands still), 0.5 at 50, 0 at 100 and
  // -1 at 200.
  const float step = float((100.0 - double(speed)) / 100.0);
  if (step != 0) {
    const float d = delay + step;
    if (d >= 0) {
      SetDelayInto(d, r);
    } else {
      // Faster than real time cannot overtake live: stay at delay 0.
      SetDelayInto(0, r);
      r.speedSliderTo100 = true;
    }
  }
  if (loopActive) {
    // Playback has passed the newer edge, so it jumps back to the older one. At speed 100 with
    // delay 200 and loop 100 to 200, the edges age while the delay stands; once they are 201 and
    // 301 the delay becomes 301.
    if (double(loopStart) > double(delay)) SetDelayInto(float(loopEnd), r);
    // The edges are delays too: they age with every frame to stay on the same pictures.
    ++loopEnd;
    ++loopStart;
  }
  return r;
}

void TimeLineModel::DropLoopIfOutside(std::int64_t tolerance, Reaction& r) {
  // With a loop of 100 to 200 and a tolerance of 10, a delay of 205 keeps the loop and 211 ends
  // it.
  if (loopActive && (double(delay) > double(loopEnd + tolerance) || double(delay) < double(loopStart - tolerance))) {
    loopActive = false;
    r.redraw = true;
  }
}

TimeLineModel::Reaction TimeLineModel::LeftDown(double x, double y, double width) {
  Reaction r;
  if (OnStrip(y)) {
    r.captureMouse = true;
    SetDelayInto(float(FrameAt(x, width)), r);
    r.delaySliderFollows = true;
    dragging = true;
    r.redraw = true;
  }
  // Runs for presses above the strip as well, then with the delay unchanged. It has to follow
  // SetDelayInto, as it judges the new delay.
  DropLoopIfOutside(0, r);
  return r;
}

TimeLineModel::Reaction TimeLineModel::LeftUp() {
  Reaction r;
  DropLoopIfOutside(kLoopReleaseTolerance, r);
  dragging = false;
  r.releaseMouse = true;
  return r;
}

TimeLineModel::Reaction TimeLineModel::LeftDoubleClick(double y) {
  Reaction r;
  if (OnStrip(y)) {
    loopActive = false;
    r.redraw = true;
  }
  return r;
}

TimeLineModel::Reaction TimeLineModel::RightDown(double x, double y, double width) {
  Reaction r;
  if (OnStrip(y)) {
    r.captureMouse = true;
    SetDelayInto(float(FrameAt(x, width)), r);
    selectingLoop = true;
    // Kept as a position because delays age: a press at delay 300 with 5000 frames captured stores
    // 4700, which 60 frames later reads back as delay 360. It is taken from the delay, not from x,
    // so it also fits when the change was refused.
    anchorPosition = newest - std::int64_t(delay);
    drawnPosition = anchorPosition;
    loopDrawn = false;
    r.redraw = true;
  }
  return r;
}

TimeLineModel::Reaction TimeLineModel::RightUp() {
  Reaction r;
  // The loop played while it was drawn and may have moved the delay: the edges come from the
  // positions drawn, turned into delays as they stand now.
  if (loopDrawn) loopEnd = newest - anchorPosition;
  loopStart = newest - drawnPosition;
  // A drag toward older frames leaves the edges reversed: pressed at 100 and drawn to 300, loopEnd
  // is 100 and loopStart 300 until this swap.
  if (loopEnd < loopStart) std::swap(loopEnd, loopStart);
  loopDrawn = false;
  r.releaseMouse = true;
  selectingLoop = false;
  r.redraw = true;
  return r;
}

TimeLineModel::Reaction TimeLineModel::Motion(double x, double y, double width) {
  Reaction r;
  if (!OnStrip(y)) return r;
  const std::int64_t frame = FrameAt(x, width);
  if (selectingLoop) {
    // A jitter of one frame is not a selection.
    const std::int64_t anchor = newest - anchorPosition;
    // Returns before anything changes, so a pointer coming back to the anchor keeps the selection
    // last drawn.
    if (frame >= anchor - 1 && frame <= anchor + 1) return r;
    loopActive = true;
    loopDrawn = true;
    SetDelayInto(float(frame), r);
    loopEnd = anchor;
    loopStart = std::int64_t(delay);
    drawnPosition = newest - loopStart;
    r.redraw = true;
  } else if (dragging) {
    SetDelayInto(float(frame), r);
    r.redraw = true;
  }
  return r;
}

// With ctrl a notch scrolls by a fiftieth of the span, 72 frames at 3600; otherwise it zooms by a
// factor of two. span and inverseSpan must change together, since zooming in is limited by the
// first and zooming out by the second: from 3600 the span stops at 450 and at 7200.
void TimeLineModel::ApplyNotch(int direction, bool ctrl) {
  if (ctrl) {
    if (direction > 0)
      viewOffset -= span / 50;
    else
      viewOffset += span / 50;
  } else if (direction > 0) {
    if (span > kMinSpan) {
      span /= 2;
      inverseSpan *= 2;
    }
  } else if (inverseSpan > kMaxInverseSpanForZoomOut) {
    span *= 2;
    inverseSpan /= 2;
  }
}

TimeLineModel::Reaction TimeLineModel::Wheel(int rotation, int wheelDelta, bool ctrl) {
  Reaction r;
  const int notches = wheel.Add(rotation, wheelDelta);
  for (int i = 0; i < notches; ++i) ApplyNotch(1, ctrl);
  for (int i = 0; i > notches; --i) ApplyNotch(-1, ctrl);
  // Clamped once after all notches; a negative offset would show time newer than live.
  if (viewOffset < 0) viewOffset = 0;
  r.viewChanged = true;
  r.redraw = true;
  return r;
}

TimeLineModel::Reaction TimeLineModel::ThumbDragged(int position, int range, int thumb) {
  Reaction r;
  // Solves Scroll's position formula for the offset: with 10000 frames buffered, a span of 3600
  // and an offset of 400, Scroll gives position 6000, and 10000 - 6000 - 3600 is 400 again.
  viewOffset = float(range - position - thumb);
  r.viewChanged = true;
  r.redraw = true;
  return r;
}

std::int64_t TimeLineModel::FrameAt(double x, double width) const {
  if (width <= 0) return viewOffset > 0 ? std::int64_t(viewOffset) : 0;
  // The right edge shows viewOffset and the left edge is one span older. At width 1200, span 3600
  // and offset 0, x 900 is frame 900, and XOf(900) leads back to 900.
  const float frame = span * (1.0f - float(x) / float(width)) + viewOffset;
  return frame > 0 ? std::int64_t(frame) : 0;
}

double TimeLineModel::XOf(double frames, double width) const {
  return width * (1.0 - frames / span) + (width / span) * viewOffset;
}

int TimeLineModel::BufferedLeft(double width, std::int64_t buffered) const {
  return static_cast<int>(XOf(double(buffered), width));
}

TimeLineModel::Band TimeLineModel::LoopBand(double width) const {
  Band b;
  // The older edge has the larger delay and so lies on the left.
  b.x = XOf(double(loopEnd), width);
  b.width = XOf(double(loopStart), width) - b.x;
  return b;
}

TimeLineModel::ScrollState TimeLineModel::Scroll(std::int64_t buffered) const {
  ScrollState s;
  s.position = static_cast<int>(double(buffered) - viewOffset - span);
  s.thumb = static_cast<int>(span);
  s.range = static_cast<int>(buffered);
  return s;
}

std::optional<std::vector<TimeLineModel::Tick>> TimeLineModel::BuildTicks(double width) const {
  const double pixelsPerSecond = fps == 0 ? 0.0 : width / (double(span) / double(fps));
  if (pixelsPerSecond <= 0) return std::nullopt;
  // Seconds from live to the left edge, plus 10 to spare. Width 1200 with a span of 3600 at 30
  // frames a second gives 10 pixels a second and a count of 130, so ticks at 0 to 125. The rate
  // cannot be 0 here, as that returned above.
  const auto count = static_cast<std::int64_t>(width / pixelsPerSecond + 10 + double(viewOffset) / fps);
  std::vector<Tick> ticks;
  ticks.reserve(std::size_t(count > 0 ? count / 5 + 1 : 0));
  for (std::int64_t second = 0; second < count; second += 5) {
    // Ticks run from live leftward, so x falls as the index grows; TickLabel and MinorTickSpacing
    // rely on this order and on the step of 5 seconds.
    const double x = width - pixelsPerSecond * double(second) + (width / span) * viewOffset;
    ticks.push_back(Tick{static_cast<int>(x), second % 10 == 0 ? 20 : 15});
  }
  return ticks;
}

// Even ticks are the tall 10-second ones: tick 2 reads "10", tick 3 has no label.
std::string TimeLineModel::TickLabel(std::size_t k) { return k % 2 == 0 ? std::to_string(k * 5) : std::string(); }

double TimeLineModel::MinorTickSpacing(const std::vector<Tick>& ticks) {
  return ticks.size() < 2 ? 0.0 : double(ticks[0].x - ticks[1].x) / 10.0;
}
