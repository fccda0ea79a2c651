#pragma once
// What the camera recorder needs of the window that owns it. The main window implements it;
// tests implement it over a PreferenceStore on a temporary file. A file reader has no owner.

class PreferenceStore;

class RecordOwner {
 public:
  virtual ~RecordOwner() = default;

  // The preferences file the recorder reads and writes its camera settings and its disk quota
  // in. Used on the GUI thread only (construction, OpenCamera, the settings handlers).
  virtual const PreferenceStore& Preferences() const = 0;

  // Called by Record::OpenCamera on the GUI thread once the camera is open: the recorder's
  // frame rate (whole frames a second) and the size the camera reports (0 x 0 when it reports
  // none; OpenCamera then fails).
  virtual void SetVideoParameters(int fps, int width, int height) = 0;

  // Called on the capture thread once per stored frame, after the frame is stored (fetchable at
  // every delay, also while its disk record is still being written) and with no lock of the
  // recorder held. Must return at once: the main window queues the time
  // line's per-frame step (TimeLine::OnNewFrame) to the GUI thread.
  virtual void OnFrameCaptured() = 0;
};
