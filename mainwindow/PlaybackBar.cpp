/*
 * Builds the playback controls and connects them to the model that plays the video and to the view
 * that shows its frames. Clicks and keys go to the model, and the slider and play button are then
 * set from what it answers. Frames travel from the playback straight to the view, while positions
 * and messages are posted to the GUI thread. Three timers run beside this: one repeats a held
 * step, one follows a section export, and one delays the start of a newly opened video until its
 * first frame has been painted. The destructor ends the export and the playback before the widgets
 * they use go away.
 */
#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "mainwindow/PlaybackBar.h"

#include "uibase/Images.h"
#include "uibase/Tell.h"
#include "uibase/WxText.h"
#include "mainwindow/PlaybackBarOwner.h"
#include "mainwindow/playbackmodel/ViewPicture.h"
#include "mainwindow/recordingfiles/RecordingFiles.h"
#include "widgets/OrvikSlider.h"
#include "widgets/OrvikSpinCtrl.h"
#include "widgets/OrvikStatic.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <ctime>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kProgressMs = 100;     // the export's progress dialog follows this often
constexpr int kStartLookMs = 20;     // a new view is asked this often whether it can show frames,
// 150 looks at 20 ms make about three seconds; after that the video starts even if no painted
// frame was seen.
constexpr int kStartLooks = 150;     // this many times at most

constexpr char kVideoWildcard[] =
    "mp4 files (*.mp4)|*.mp4;*.MP4|Matroshka files (*.mkv)|*.mkv;*.MKV|All files (*.*)|*";
// In the order of the wildcard's filters. The third entry serves "All files", which has no
// extension of its own.
constexpr const char* kVideoExtensions[] = {".mp4", ".mkv", ".mp4"};
constexpr char kFrameWildcard[] =
    "PNG files (*.png)|*.png;*.PNG|JPEG files (*.jpg)|*.jpg;*.JPG;*.jpeg;*.JPEG|All files (*.*)|*";
constexpr const char* kFrameExtensions[] = {".png", ".jpg", ".png"};
tell::Wording NothingOpen() {
  return {{"messages", "playback", "nothingopen"},
          "No video is open: open a video first, then save its section or frame.",
          {}};
}

// A button picture at its size with its white (or, for `tintBlack`, its black) in the theme's
// accent colour; blank when the file does not load.
wxImage ButtonImage(const char* name, int size, const wxColour& accent, bool tintBlack = false) {
  wxImage image = LoadAsset(name);
  if (!image.IsOk()) return wxImage(size, size);
  image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
  if (tintBlack)
    image.Replace(0, 0, 0, accent.Red(), accent.Green(), accent.Blue());
  else
    ReplaceWhite(image, accent);
  return image;
}

// Index 1 of the video list gives ".mkv"; an index outside 0 to 2, such as -1, falls back to the
// first entry.
const char* ExtensionFor(const char* const (&extensions)[3], int filterIndex) {
  return extensions[filterIndex >= 0 && filterIndex < 3 ? filterIndex : 0];
}

}  // namespace

wxBEGIN_EVENT_TABLE(PlaybackBar, wxPanel)
  EVT_PAINT(PlaybackBar::OnPaint)
wxEND_EVENT_TABLE()

PlaybackBar::PlaybackBar(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size,
                         PlaybackBarOwner* barOwner, ImagePanelGL* playbackView)
    : owner(barOwner),
      view(playbackView),
      model(PlaybackModel::Sinks{
          [this](cv::Mat frame) {
            // Scaled here, off the GUI thread, which then uploads only the pixels it shows.
            cv::Mat picture = playback::ScaledForView(frame, view->ShownPictureSize());
            // The scaled picture has to be made before this line, which moves the full frame away.
            view->SetImage(std::move(frame), std::move(picture));
          },
          [this](int) { QueuePositionUpdate(); },
          [this](int position, int frameCount) {
            // Position and count are copied into the posted call, since it runs after this sink
            // has returned.
            calls.Post([position, frameCount](PlaybackBar& bar) {
              tell::Message(bar.owner->Texts(), {"messages", "playback", "endsearly"},
                            "{file} ends after {position} of the {count} frames it states; playback starts over.",
                            {{"file", bar.model.Path()},
                             {"position", std::to_string(position)},
                             {"count", std::to_string(frameCount)}});
            });
          }}),
      keyReleases(this),
      calls(this) {
  // The filter sees key releases whichever window has the focus. The toolkit keeps a bare pointer
  // to this member, so the destructor has to take it out again.
  wxEvtHandler::AddFilter(&keyReleases);
  // The base was default-constructed, so the window itself comes into being here and the children
  // below need it as their parent. wxWANTS_CHARS keeps keys such as the arrows and Enter from
  // being used up for dialog navigation.
  Create(parent, id, pos, size, wxCLIP_CHILDREN | wxTAB_TRAVERSAL | wxWANTS_CHARS, "panel");
  const ThemePalette& palette = owner->Palette();
  SetBackgroundColour(palette[0]);
  WidgetOwner* kit = owner->KitOwner();
  const auto text = [this](const std::vector<std::string>& keyPath, const std::string& defaultText) {
    return ToWx(owner->Texts().Translate(keyPath, defaultText));
  };

  videoSlider = new OrvikVideoSlider(kit, this, wxID_ANY, 0, 0, 100, wxDefaultPosition, wxDefaultSize);
  // The model is given the addresses of the slider's two marks, not their values, so there is no
  // hand-over when a mark moves. The slider therefore has to outlive the model's use of them; as a
  // child window it is deleted after this class's members.
  model.UseMarks(&videoSlider->inFrame, &videoSlider->outFrame);

  playImage = ButtonImage("PlayButton.png", 30, palette[2]);
  pauseImage = ButtonImage("PauseButton.png", 30, palette[2]);
  stepForwardImage = ButtonImage("OneFrameForwardButton.png", 20, palette[2]);
  stepBackwardImage = ButtonImage("OneFrameBackwardButton.png", 20, palette[2]);
  firstFrameImage = ButtonImage("FirstFrameButton.png", 20, palette[2]);
  lastFrameImage = ButtonImage("LastFrameButton.png", 20, palette[2]);

  playPauseButton = new OrvikStaticBitmap(kit, this, wxID_ANY, wxBitmapBundle(wxBitmap(playImage)),
                                          wxDefaultPosition, playImage.GetSize());
  stepBackwardButton = new OrvikStaticBitmap(kit, this, wxID_ANY, wxBitmapBundle(wxBitmap(stepBackwardImage)),
                                             wxDefaultPosition, stepBackwardImage.GetSize());
  stepForwardButton = new OrvikStaticBitmap(kit, this, wxID_ANY, wxBitmapBundle(wxBitmap(stepForwardImage)));
  firstFrameButton = new OrvikStaticBitmap(kit, this, wxID_ANY, wxBitmapBundle(wxBitmap(firstFrameImage)));
  lastFrameButton = new OrvikStaticBitmap(kit, this, wxID_ANY, wxBitmapBundle(wxBitmap(lastFrameImage)));

  auto* speedBox = new OrvikStaticBox(kit, this, wxID_ANY, text({"timeline", "playbackspeed"}, "Playback speed"),
                                      wxDefaultPosition, wxDefaultSize, wxHORIZONTAL);
  // Slider and number field show the same speed. Each one's handler sets the other from the
  // model's answer, so the conversion between the two stays in the model.
  speedSlider = new OrvikSlider(kit, wxID_ANY, 100, 0, 200, wxDefaultPosition, wxDefaultSize, speedBox);
  speedSpin = new OrvikSpinCtrl(kit, speedBox, wxID_ANY, 100, 0, 200, 1, wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE);
  speedSpin->SetIncrement(5);
  speedSpin->SetDigits(2);
  speedBox->innerSizer->Add(speedSlider, 1, wxEXPAND, 0);
  speedBox->innerSizer->Add(speedSpin, 1, wxEXPAND, 0);

  auto* exportBox = new OrvikStaticBox(kit, this, wxID_ANY, text({"timeline", "capture"}, "Capture"),
                                       wxDefaultPosition, wxDefaultSize, wxHORIZONTAL);
  // This picture is tinted by its black, where the others are tinted by their white.
  const wxImage floppy = ButtonImage("FloppyDisk.png", 20, palette[2], true);
  const wxImage snapshot = ButtonImage("SnapshotButton.png", 20, palette[2]);
  saveVideoButton = new OrvikStaticBitmap(kit, exportBox, wxID_ANY, wxBitmapBundle(wxBitmap(floppy)),
                                          wxDefaultPosition, floppy.GetSize());
  snapshotButton = new OrvikStaticBitmap(kit, exportBox, wxID_ANY, wxBitmapBundle(wxBitmap(snapshot)),
                                         wxDefaultPosition, snapshot.GetSize());
  exportBox->innerSizer->AddSpacer(15);
  exportBox->innerSizer->Add(saveVideoButton, 0, wxEXPAND | wxTOP, 5);
  exportBox->innerSizer->AddSpacer(10);
  exportBox->innerSizer->Add(snapshotButton, 0, wxEXPAND | wxTOP, 5);
  exportBox->innerSizer->AddSpacer(15);

  auto* sliderRow = new wxBoxSizer(wxHORIZONTAL);
  sliderRow->AddSpacer(5);
  sliderRow->Add(videoSlider, 1, wxEXPAND);
  sliderRow->AddSpacer(5);

  auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
  buttonRow->AddSpacer(50);
  bool first = true;
  for (wxWindow* button : {static_cast<wxWindow*>(firstFrameButton), static_cast<wxWindow*>(stepBackwardButton),
                           static_cast<wxWindow*>(playPauseButton), static_cast<wxWindow*>(stepForwardButton),
                           static_cast<wxWindow*>(lastFrameButton)}) {
    // Gaps go between the buttons and not before the first: five buttons get four gaps of 5
    // pixels.
    if (!first) buttonRow->AddSpacer(5);
    first = false;
    buttonRow->Add(button, 0, wxALIGN_CENTER_VERTICAL);
  }
  buttonRow->AddSpacer(50);
  buttonRow->Add(speedBox);
  buttonRow->AddSpacer(50);
  buttonRow->Add(exportBox);
  // Takes up the spare width, so that the button groups stay together on the left when the bar is
  // wide.
  buttonRow->AddStretchSpacer(1);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddSpacer(10);
  sizer->Add(sliderRow, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
  sizer->AddSpacer(5);
  sizer->Add(buttonRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  sizer->AddSpacer(10);
  SetSizer(sizer);
  // Narrower than its rows, the bar would cut its boxes off; the main window keeps its pane
  // at least this wide.
  SetMinSize(wxSize(sizer->CalcMin().x, -1));

  // Each timer is an object with its own binding, so no handler has to ask by id which timer
  // fired.
  repeatTimer = std::make_unique<wxTimer>();
  repeatTimer->Bind(wxEVT_TIMER, &PlaybackBar::OnRepeatTimer, this);
  progressTimer = std::make_unique<wxTimer>();
  progressTimer->Bind(wxEVT_TIMER, &PlaybackBar::OnProgressTimer, this);
  startTimer = std::make_unique<wxTimer>();
  startTimer->Bind(wxEVT_TIMER, &PlaybackBar::OnStartTimer, this);

  videoSlider->Bind(wxEVT_SLIDER, &PlaybackBar::OnSliderSeek, this);
  playPauseButton->Bind(wxEVT_LEFT_DOWN, &PlaybackBar::OnPlayClicked, this);
  stepBackwardButton->Bind(wxEVT_LEFT_DOWN, &PlaybackBar::OnStepBackwardDown, this);
  stepBackwardButton->Bind(wxEVT_LEFT_UP, &PlaybackBar::OnStepBackwardUp, this);
  // A press can end without a button release when another window takes the mouse; without this
  // binding the step would go on repeating.
  stepBackwardButton->Bind(wxEVT_MOUSE_CAPTURE_LOST, &PlaybackBar::OnStepCaptureLost, this);
  stepForwardButton->Bind(wxEVT_LEFT_DOWN, &PlaybackBar::OnStepForwardDown, this);
  stepForwardButton->Bind(wxEVT_LEFT_UP, &PlaybackBar::OnStepForwardUp, this);
  stepForwardButton->Bind(wxEVT_MOUSE_CAPTURE_LOST, &PlaybackBar::OnStepCaptureLost, this);
  firstFrameButton->Bind(wxEVT_LEFT_DOWN, &PlaybackBar::OnFirstFrameClicked, this);
  lastFrameButton->Bind(wxEVT_LEFT_DOWN, &PlaybackBar::OnLastFrameClicked, this);
  speedSlider->Bind(wxEVT_SLIDER, &PlaybackBar::OnSpeedSlider, this);
  speedSpin->Bind(wxEVT_SPINCTRLDOUBLE, &PlaybackBar::OnSpeedSpin, this);
  speedSpin->Bind(wxEVT_CHAR_HOOK, &PlaybackBar::OnSpeedSpinKey, this);
  saveVideoButton->Bind(wxEVT_LEFT_DOWN, &PlaybackBar::OnSaveVideo, this);
  snapshotButton->Bind(wxEVT_LEFT_DOWN, &PlaybackBar::OnSaveSnapshot, this);
}

// The order matters. The filter goes first, as it points into this object. The export is cancelled
// before it is joined, so that the wait is not for a whole section, and joined while the members
// its callback uses still exist. The model is closed while the slider holding its marks is still
// there.
PlaybackBar::~PlaybackBar() {
  wxEvtHandler::RemoveFilter(&keyReleases);
  sectionExport.Cancel();
  sectionExport.Join();
  model.Close();
  for (auto* timer : {&repeatTimer, &progressTimer, &startTimer}) {
    (*timer)->Stop();
    timer->reset();
  }
  // Still set when the bar goes away during an export, because OnExportFinished has not run to
  // clear it.
  if (progressDialog) progressDialog->Destroy();
  if (HasCapture()) ReleaseMouse();
}

void PlaybackBar::OnPaint(wxPaintEvent& event) { event.Skip(); }

// ---- opening and playing -------------------------------------------------------------------

void PlaybackBar::OpenVideo(std::string path) {
  // A look still pending from the previous opening must not start this video before its first
  // frame is shown.
  startTimer->Stop();
  const auto result = model.Open(path);
  if (result != PlaybackModel::OpenResult::Opened) {
    // The area goes back to its empty state: nothing of the previous video stays on show.
    view->SetImage(cv::Mat());
  }
  // A missing file ends here, with the slider and speed controls left as they were. A file without
  // readable frames gets its message below and goes on, so the controls are reset for it, but the
  // start timer stays off.
  if (result == PlaybackModel::OpenResult::NotFound) {
    tell::Message(owner->Texts(), {"messages", "playback", "notopened"}, "File Unable to be opened! {file}",
                  {{"file", path}});
    ShowPlayState();
    return;
  }
  if (result == PlaybackModel::OpenResult::NotVideo)
    tell::Error(owner->Texts(), {"messages", "playback", "notvideo"},
                "{file} cannot be played: it holds no video frames that can be read.", {{"file", path}});
  const int frameCount = model.FrameCount();
  videoSlider->SetMax(frameCount);
  videoSlider->SetValue(0);
  speedSlider->SetValue(100);
  speedSpin->SetValue(100);
  // The model is given the speed directly, without relying on the two controls to report a value
  // set by code.
  model.SetSpeed(100);
  videoSlider->SetVideoInfo(model.Fps(), frameCount);
  videoSlider->Refresh();
  // An opened video starts playing at once: once its first frame is on the screen.
  if (result == PlaybackModel::OpenResult::Opened) {
    startLooks = 0;
    firstFrameHanded = false;
    startTimer->Start(kStartLookMs);
  }
  ShowPlayState();
}

bool PlaybackBar::ViewCanShow() const { return view->IsGlReady(); }

// The address of the pixels serves as the identity of the picture on show: it is compared, not
// read through. With no picture it is null.
const void* PlaybackBar::PaintedFrame() const { return view->shownFrame.Latest().frame.data; }

// Works in stages over several ticks. The first ticks wait until the view can draw; then the
// current position is handed to it once. Later ticks wait until the view reports another picture
// than the one noted at that moment, and the next step stops the timer and starts playing.
void PlaybackBar::OnStartTimer(wxTimerEvent&) {
  // Counts this tick too: ticks 1 to 149 may go on waiting, the 150th may not.
  const bool patient = ++startLooks < kStartLooks;
  if (ViewCanShow() && !firstFrameHanded) {
    model.ShowPosition();
    firstFrameHanded = true;
    // Noted so that the old picture, perhaps one of the previous video, is not mistaken for the
    // new first frame.
    paintedAtOpen = PaintedFrame();
    return;
  }
  // Out of patience, a view that never became ready no longer holds the start back: the sound
  // choice between waiting and playing is then to play.
  if (patient && (!firstFrameHanded || PaintedFrame() == paintedAtOpen)) return;
  startTimer->Stop();
  // The user may have pressed play during the wait, and playback already running is left alone.
  if (!model.Playing()) model.Play();
  ShowPlayState();
}

void PlaybackBar::CloseVideo() {
  // Both timers stop before the model closes, so that neither a held step nor a delayed start
  // reaches a closed video. The view is not cleared here, which is why the save handlers ask the
  // model, not the view, whether a video is open.
  repeatTimer->Stop();
  startTimer->Stop();
  model.Close();
  ShowPlayState();
}

void PlaybackBar::TogglePlay() {
  model.TogglePlay();
  ShowPlayState();
}

void PlaybackBar::Pause() {
  // Guarded because the toggle would start a paused video.
  if (model.Playing()) TogglePlay();
}

void PlaybackBar::ShowPlayState() {
  // Reads the state from the model instead of keeping a copy, so it has to be called after
  // whatever may have started or stopped the playback.
  playPauseButton->SetBitmap(wxBitmapBundle(wxBitmap(model.Playing() ? pauseImage : playImage)));
}

void PlaybackBar::OnPlayClicked(wxMouseEvent&) { TogglePlay(); }

void PlaybackBar::QueuePositionUpdate() {
  // Playback thread: one queued update at a time, which reads the newest position when it runs.
  if (positionUpdateQueued.exchange(true)) return;
  calls.Post([](PlaybackBar& bar) {
    // Cleared before the position is read. If frame 41 arrives just after 40 was read, it finds
    // the flag down and queues another update. Cleared afterwards, the flag could swallow that
    // arrival and leave the slider at 40.
    bar.positionUpdateQueued = false;
    bar.videoSlider->ChangeValue(bar.model.PlayPosition());
    bar.videoSlider->Refresh();
  });
}

void PlaybackBar::ShowSliderValue(int value) {
  // Steps and jumps pass in the position the model returned, so the slider shows where the model
  // went, not where the request pointed.
  videoSlider->SetValue(value);
  Refresh();
}

void PlaybackBar::OnSliderSeek(wxCommandEvent& event) { model.SliderMoved(event.GetInt()); }

// ---- steps, jumps and keys -----------------------------------------------------------------

void PlaybackBar::StepForward() {
  ShowSliderValue(model.StepForward());
  // The step buttons come here without the Pause that the arrow keys make first, so the play
  // button is set from the model again after the step.
  ShowPlayState();
}

void PlaybackBar::StepBackward() {
  ShowSliderValue(model.StepBackward());
  ShowPlayState();
}

void PlaybackBar::GoToFirstFrame() { ShowSliderValue(model.GoToFirstFrame()); }

void PlaybackBar::GoToLastFrame() {
  // Paused before the jump, so playback does not run on from the last frame. GoToFirstFrame has no
  // such pause.
  Pause();
  ShowSliderValue(model.GoToLastFrame());
}

void PlaybackBar::OnFirstFrameClicked(wxMouseEvent&) { GoToFirstFrame(); }

void PlaybackBar::OnLastFrameClicked(wxMouseEvent&) { GoToLastFrame(); }

void PlaybackBar::OnKeyDown(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_LEFT:
      // Lowered at each press; the key filter raises it on release. That is how the repeat timer
      // tells one long press from two short taps.
      repeatKeyReleased = false;
      Pause();
      StepBackward();
      // The first step is made at once and the timer fires a single time. OnRepeatTimer arms it
      // again for as long as the key stays down.
      repeatTimer->StartOnce(repeatMs);
      break;
    case WXK_RIGHT:
      repeatKeyReleased = false;
      Pause();
      StepForward();
      repeatTimer->StartOnce(repeatMs);
      break;
    case WXK_UP:
      GoToFirstFrame();
      break;
    case WXK_DOWN:
      Pause();
      GoToLastFrame();
      break;
    case WXK_SPACE:
      TogglePlay();
      break;
    default:
      // Not ours: the focused control may want it (digits in the speed field).
      event.Skip();
  }
}

void PlaybackBar::OnStepBackwardDown(wxMouseEvent&) {
  // With the mouse captured, the release reaches this button even when the pointer has left it.
  // The check prevents a second capture, which would need a second release.
  if (!stepBackwardButton->HasCapture()) stepBackwardButton->CaptureMouse();
  stepBackwardHeld = true;
  StepBackward();
  repeatTimer->StartOnce(repeatMs);
}

void PlaybackBar::OnStepBackwardUp(wxMouseEvent&) {
  if (stepBackwardButton->HasCapture()) stepBackwardButton->ReleaseMouse();
  // The timer is not stopped here: its next tick finds nothing held and ends the repeating.
  stepBackwardHeld = false;
}

void PlaybackBar::OnStepForwardDown(wxMouseEvent&) {
  if (!stepForwardButton->HasCapture()) stepForwardButton->CaptureMouse();
  stepForwardHeld = true;
  StepForward();
  repeatTimer->StartOnce(repeatMs);
}

void PlaybackBar::OnStepForwardUp(wxMouseEvent&) {
  if (stepForwardButton->HasCapture()) stepForwardButton->ReleaseMouse();
  stepForwardHeld = false;
}

// Another window took the mouse: the press is over, and so is the held step.
void PlaybackBar::OnStepCaptureLost(wxMouseCaptureLostEvent&) {
  // One handler serves both buttons, so both flags are lowered. The capture is already gone and
  // must not be released here.
  stepBackwardHeld = false;
  stepForwardHeld = false;
}

int PlaybackBar::KeyReleaseFilter::FilterEvent(wxEvent& event) {
  if (event.GetEventType() == wxEVT_KEY_UP) {
    // The cast relies on the type check above it, since the filter is passed events of other
    // classes too.
    const int key = static_cast<wxKeyEvent&>(event).GetKeyCode();
    if (key == WXK_LEFT || key == WXK_RIGHT) bar->repeatKeyReleased = true;
  }
  // Lets the event go on to its normal handling; the filter just watches.
  return Event_Skip;
}

void PlaybackBar::OnRepeatTimer(wxTimerEvent&) {
  // A key that is down now but was let go since the last step is a new tap, whose own press
  // steps: only a key held all along repeats.
  const bool keyHeld = !repeatKeyReleased;
  // With both directions held, backward wins, being asked first.
  if ((keyHeld && wxGetKeyState(WXK_LEFT)) || stepBackwardHeld) {
    StepBackward();
    // Armed again after the step is done, so slow steps lengthen the interval instead of piling up
    // ticks.
    repeatTimer->StartOnce(repeatMs);
  } else if ((keyHeld && wxGetKeyState(WXK_RIGHT)) || stepForwardHeld) {
    StepForward();
    repeatTimer->StartOnce(repeatMs);
  } else {
    repeatTimer->Stop();
  }
}

// ---- speed ---------------------------------------------------------------------------------

void PlaybackBar::OnSpeedSlider(wxCommandEvent& event) {
  const auto shown = model.SpeedSliderMoved(event.GetInt());
  // The slider is set under the user's hand just when the model asks for another place; the number
  // field follows each move.
  if (shown.sliderMoved) speedSlider->SetValue(shown.slider);
  speedSpin->SetValue(shown.spin);
}

void PlaybackBar::OnSpeedSpin(wxSpinDoubleEvent& event) { speedSlider->SetValue(model.SpeedSpinChanged(event.GetValue())); }

void PlaybackBar::OnSpeedSpinKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  event.Skip();  // the field confirms its value first
  // Other keys stay with the field, so typing a number does not lose the focus.
  if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER) return;
  // The speed is set: the keys go back to the bar's transport.
  // Queued on the bar itself: the toolkit drops the call with the window.
  CallAfter([this] {
    // The main window's key hook hands keys to the active panel, so the bar has to be made that
    // panel as well as take the focus.
    owner->SetActivePanel(this);
    // A plain SetFocus on a panel may pass the focus to a child, which could be the speed field
    // again.
    SetFocusIgnoringChildren();
  });
}

// ---- exports -------------------------------------------------------------------------------

std::string PlaybackBar::DefaultName(const std::string& extension) const {
  // The clock is read once, so the date and the time in the name belong to the same moment even
  // around midnight.
  const std::tm now = recording::LocalTime(std::time(nullptr));
  return recording::FileName(owner->ExportDate(now), now, extension);
}

void PlaybackBar::OnSaveVideo(wxMouseEvent&) {
  if (!model.IsOpen()) {
    tell::Error(owner->Texts(), NothingOpen());
    return;
  }
  wxFileDialog dialog(this, "Save Section", ToWx(owner->ExportFolder().string()), ToWx(DefaultName(".mp4")),
                      kVideoWildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  SaveSection(playback::WithDefaultExtension(fs::path(ToUtf8(dialog.GetPath())),
                                             ExtensionFor(kVideoExtensions, dialog.GetFilterIndex())));
}

void PlaybackBar::SaveSection(const fs::path& target) {
  // Checked again because the file dialog runs an event loop of its own, in which the video can be
  // closed.
  if (!model.IsOpen()) {
    tell::Error(owner->Texts(), NothingOpen());
    return;
  }
  // There is one export object, one progress window and one timer, so a second section has to
  // wait.
  if (ExportRunning()) {
    tell::Message(owner->Texts(), {"messages", "playback", "exportrunning"},
                  "A section is being saved already; wait for it or cancel it first.");
    return;
  }
  auto refused = sectionExport.Start(model.Path(), target, videoSlider->inFrame, videoSlider->outFrame,
                                     [this, target](const playback::ExportResult& result) {
                                       // Result and target are copied into the posted call, which
                                       // closes the progress window and joins the export on the
                                       // GUI thread.
                                       calls.Post([target, result](PlaybackBar& bar) {
                                         bar.OnExportFinished(result, target);
                                       });
                                     });
  // A refusal comes back at once, before there is a progress window to take down.
  if (refused) {
    tell::Error(owner->Texts(), playback::DescribeExport(*refused, target));
    return;
  }
  // A window of its own rather than a modal loop: the live view and the playback go on.
  const auto range = playback::ExportRange(videoSlider->inFrame, videoSlider->outFrame, model.FrameCount());
  progressDialog = new wxDialog(this, wxID_ANY, "Save Section", wxDefaultPosition, wxDefaultSize,
                                wxCAPTION | wxSTAY_ON_TOP);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new OrvikStaticText(owner->KitOwner(), progressDialog, wxID_ANY,
                                 ToWx("Saving " + target.filename().string())),
             0, wxALL, 10);
  // An empty range would give a gauge of length 0, so it is at least 1. OnProgressTimer corrects
  // it once the export knows its own count.
  progressGauge = new wxGauge(progressDialog, wxID_ANY, std::max(1, range.Count()), wxDefaultPosition,
                              wxSize(320, -1));
  sizer->Add(progressGauge, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  auto* cancel = new wxButton(progressDialog, wxID_CANCEL, "Cancel");
  // Asks the export to stop and leaves the window open, because the event is not skipped on to the
  // dialog. OnExportFinished takes the window down.
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { sectionExport.Cancel(); });
  sizer->Add(cancel, 0, wxALIGN_RIGHT | wxALL, 10);
  progressDialog->SetSizerAndFit(sizer);
  progressDialog->CentreOnParent();
  progressDialog->Show();
  progressTimer->Start(kProgressMs);
}

void PlaybackBar::OnProgressTimer(wxTimerEvent&) {
  if (!progressGauge) return;
  const int wanted = sectionExport.FramesWanted();
  // A count of 0 is ignored and keeps the first estimate. If that was 300 and the export then
  // wants 280, the range becomes 280.
  if (wanted > 0 && progressGauge->GetRange() != wanted) progressGauge->SetRange(wanted);
  // Held to the range, as the gauge does not accept a value beyond it.
  progressGauge->SetValue(std::min(sectionExport.FramesDone(), progressGauge->GetRange()));
}

void PlaybackBar::OnExportFinished(const playback::ExportResult& result, const fs::path& target) {
  // Stopped before the gauge it updates is destroyed.
  progressTimer->Stop();
  // The worker has handed over its result by now; joining it here leaves the export ready for the
  // next section.
  sectionExport.Join();
  if (progressDialog) {
    progressDialog->Destroy();
    // Both pointers are cleared with the window: the timer handler tests one and the destructor
    // the other.
    progressDialog = nullptr;
    progressGauge = nullptr;
  }
  if (result.status != playback::ExportStatus::Done)
    tell::Error(owner->Texts(), playback::DescribeExport(result, target));
}

void PlaybackBar::OnSaveSnapshot(wxMouseEvent&) {
  // The view may still hold the picture of a video that is no longer open.
  if (!model.IsOpen()) {
    tell::Error(owner->Texts(), NothingOpen());
    return;
  }
  // With nothing painted yet there is no picture to save, so no file name is asked for.
  if (view->shownFrame.Latest().frame.empty()) return;
  wxFileDialog dialog(this, "Save Snapshot", ToWx(owner->ExportFolder().string()), ToWx(DefaultName(".png")),
                      kFrameWildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  SaveShownFrame(playback::WithDefaultExtension(fs::path(ToUtf8(dialog.GetPath())),
                                                ExtensionFor(kFrameExtensions, dialog.GetFilterIndex())));
}

void PlaybackBar::SaveShownFrame(const fs::path& target) {
  if (!model.IsOpen()) {
    tell::Error(owner->Texts(), NothingOpen());
    return;
  }
  // A copy of its own, since playback can put the next frame into the view while this one is being
  // written.
  const cv::Mat frame = view->shownFrame.Copy();
  if (frame.empty()) return;
  const tell::Wording failure = playback::SaveFrameImage(frame, target, model.Path());
  // An empty text stands for success; a failure brings its own wording.
  if (!failure.english.empty()) tell::Error(owner->Texts(), failure);
}
