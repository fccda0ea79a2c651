#pragma once
// The time line's arithmetic without a window: the delay, the replay speed, the loop region,
// the zoom and scroll of the strip, and the strip's geometry. The `TimeLine` panel draws what
// this class computes and routes its mouse, wheel and control input through it; every input
// method returns a Reaction that says what the panel has to do with its controls and windows.
//
// Units: delays, loop edges, spans and view offsets are in frames (frames behind live); x and y
// are client pixels of the panel; speeds are in percent.
//
// Threads: GUI thread only. The capture thread queues OnNewFrame to the GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whole wheel notches out of the toolkit's rotations: touchpads send parts of a notch, which
// add up until they make a whole one; a turn of direction starts counting afresh.
class WheelNotches {
 public:
  // Signed notches for this rotation (positive: away from the user). A wheel delta of 0 or
  // less makes every non-zero rotation one notch.
  int Add(int rotation, int wheelDelta);

 private:
  int remainder = 0;  // rotation not yet making a whole notch
};

class TimeLineModel {
 public:
  // What the panel does after an input.
  struct Reaction {
    bool delayChanged = false;        // show DelaySeconds() in the delay field, pass DelayFrames() on
    bool redraw = false;              // refresh the panel
    bool viewChanged = false;         // rebuild the ticks and set the scroll bar from Scroll()
    bool captureMouse = false;        // capture the mouse (a press on the strip)
    bool releaseMouse = false;        // release the mouse if it is held
    bool delaySliderFollows = false;  // delay slider: maximum DelaySliderMax(), value DelayFrames(), with event
    bool speedSliderTo100 = false;    // move the speed slider back to 100 (the speed itself may differ)
    bool speedChanged = false;        // refresh the play/pause image from ShowsPlayImage()
  };

  // One 5-second tick of the strip: its x and its height (20 for every 10 seconds, else 15).
  struct Tick {
    int x = 0;
    int height = 0;
  };

  struct ScrollState {
    int position = 0;
    int thumb = 0;
    int range = 0;
    int page = 1;
  };

  // Pixels from the panel's top above which a press is not on the strip.
  static constexpr int kStripTop = 45;
  static constexpr float kMinSpan = 450;
  static constexpr float kStartSpan = 3600;
  static constexpr float kMaxInverseSpanForZoomOut = 1800;
  // Frames a press may leave the loop by before releasing the left button drops it.
  static constexpr std::int64_t kLoopReleaseTolerance = 10;

  // startDelay: the main window's delay when the panel is built.
  explicit TimeLineModel(float startDelay = 0) : delay(startDelay) {}

  // Frame rate for turning frames into seconds; 0 until known.
  void SetFps(float framesPerSecond) { fps = framesPerSecond; }
  float Fps() const { return fps; }
  // A paint that finds no frame rate assumes 30.
  void EnsureFps();

  // --- Delay ---------------------------------------------------------------------------------
  // Ignored (returns false) while the frame rate is 0.
  bool SetDelay(float frames);
  float Delay() const { return delay; }
  int DelayFrames() const { return static_cast<int>(delay); }
  double DelaySeconds() const;       // 0 while the frame rate is 0
  std::string DelaySecondsText() const;  // two decimals, "60.00"
  int DelaySliderMax() const { return static_cast<int>(2 * delay); }

  Reaction DelaySliderMoved(int frames);
  Reaction DelaySpinChanged(double seconds);  // delay slider follows without event: DelayFrames()

  // --- Speed ---------------------------------------------------------------------------------
  float Speed() const { return speed; }
  bool ShowsPlayImage() const { return speed == 0; }
  // 96..104 snap the slider back to 100 and keep the speed.
  Reaction SpeedSliderMoved(int percent);
  Reaction SpeedSpinChanged(double percent);
  Reaction PlayPauseClicked();

  // --- Per captured frame --------------------------------------------------------------------
  // Advances the delay by the speed (clamped at 0, live) and plays the loop.
  Reaction OnNewFrame();
  // Frames captured so far: the buffer position of the newest frame.
  std::int64_t NewestPosition() const { return newest; }

  // --- Mouse ---------------------------------------------------------------------------------
  // width is the panel's client width.
  Reaction LeftDown(double x, double y, double width);
  Reaction LeftUp();
  Reaction LeftDoubleClick(double y);
  Reaction RightDown(double x, double y, double width);
  Reaction RightUp();
  Reaction Motion(double x, double y, double width);
  // rotation and wheelDelta as the toolkit gives them; touchpads send parts of a notch, which
  // add up until they make a whole one. Rotation 0 only re-clamps the view.
  Reaction Wheel(int rotation, int wheelDelta, bool ctrl);
  // The scroll bar's thumb was dragged.
  Reaction ThumbDragged(int position, int range, int thumb);
  // The one-shot layout after construction.
  Reaction Relayout() { return Wheel(0, 0, false); }

  bool Dragging() const { return dragging; }
  bool SelectingLoop() const { return selectingLoop; }

  // --- Loop ----------------------------------------------------------------------------------
  bool LoopActive() const { return loopActive; }
  std::int64_t LoopStart() const { return loopStart; }  // smaller delay edge (newer frame)
  std::int64_t LoopEnd() const { return loopEnd; }      // larger delay edge (older frame)

  // --- View and geometry ---------------------------------------------------------------------
  float Span() const { return span; }
  float InverseSpan() const { return inverseSpan; }
  float ViewOffset() const { return viewOffset; }

  static bool OnStrip(double y) { return y > kStripTop; }
  // Frame under x; never below 0 (a captured pointer may be right of the panel).
  std::int64_t FrameAt(double x, double width) const;
  // x of a delay of `frames`.
  double XOf(double frames, double width) const;
  int PlayheadX(double width) const { return static_cast<int>(XOf(delay, width)); }
  // Left edge of the buffered part for `buffered` frames; negative when the whole strip is buffered.
  int BufferedLeft(double width, std::int64_t buffered) const;
  // Loop rectangle: left x and width, unrounded.
  struct Band {
    double x = 0;
    double width = 0;
  };
  Band LoopBand(double width) const;
  ScrollState Scroll(std::int64_t buffered) const;

  // The 5-second ticks for this width and view; nullopt while the frame rate is unknown (the
  // panel then keeps its old list).
  std::optional<std::vector<Tick>> BuildTicks(double width) const;
  // Tick k: its label in seconds ("" when unlabelled), and whether a grid line goes there.
  static std::string TickLabel(std::size_t k);
  static bool HasGridLine(std::size_t k) { return k % 3 == 0; }
  // Distance between minor ticks: a tenth of the distance between the first two ticks.
  static double MinorTickSpacing(const std::vector<Tick>& ticks);

 private:
  // Ends the loop when the delay lies more than `tolerance` frames outside it.
  void DropLoopIfOutside(std::int64_t tolerance, Reaction& r);
  void ApplySpeedInput(double percent, Reaction& r);
  void ApplyNotch(int direction, bool ctrl);
  void SetDelayInto(float frames, Reaction& r);

  float speed = 100;
  float fps = 0;
  float delay = 0;
  bool loopActive = false;
  std::int64_t loopEnd = 999999999;
  std::int64_t loopStart = 99999999999;
  // A right drag's pressed and last drawn frames, as buffer positions (frames captured before
  // them): delays read back later would have moved with the frames that arrived meanwhile.
  std::int64_t anchorPosition = 0;
  std::int64_t drawnPosition = 0;
  bool loopDrawn = false;  // the drag left the anchor's frame
  std::int64_t newest = 0;
  float span = kStartSpan;
  float inverseSpan = kStartSpan;
  float viewOffset = 0;
  bool dragging = false;
  bool selectingLoop = false;
  WheelNotches wheel;
};
