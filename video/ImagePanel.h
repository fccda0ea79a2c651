#pragma once
// The picture view: an OpenGL 3.3 core canvas that shows one frame scaled into the view, lets
// the user zoom and pan it, mirrors it on request, draws the overlay objects over it, marks the
// live view while a recording runs, and keeps the frame it painted last for the recorder, the
// snapshot and the recordings list.
//
// GL set-up happens at the first paint of a view of at least 40 x 40 pixels. If it fails (no
// usable 3.3 core context, an older GL, a shader or framebuffer that does not build) the view
// paints its plain background from then on and calls no GL.

#include "uibase/GuiWakeup.h"
#include "uibase/WindowCalls.h"
#include "video/GraphicsObjectGL.h"
#include "video/LiveSinks.h"
#include "video/OverlayGeometry.h"
#include "video/PicturePlacement.h"
#include "video/ShownFrame.h"

#include <wx/cursor.h>
#include <wx/glcanvas.h>
#include <wx/timer.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ColourButton;
class OrvikDragSpinCtrl;
class wxBoxSizer;
class wxPanel;
class ViewOwner;
struct ThemePalette;

class ImagePanelGL : public wxGLCanvas, public LiveViewSink {
 public:
  // The cv::flip code for no mirroring.
  static constexpr int kNoFlip = 2;

  ImagePanelGL(ViewOwner* owner, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
               wxGLAttributes attributes);
  ~ImagePanelGL() override;

  // Shows a frame (8-bit BGR); callable from any thread. The calling thread makes the picture
  // the texture takes (BGRA, mirrored as the flags say now, scaled to ShownPictureSize when it
  // is shown smaller than it is), so the paint only uploads it and copies it to the screen. The
  // view shares the frame's pixels, and keeps sharing them as its shown frame unless it mirrors
  // it, so the caller must not change them in place afterwards (a new cv::Mat for each frame,
  // or pixels reused only once nobody else holds them, as captures and readers give). Frames
  // that arrive before the view's GL set-up are dropped. An empty frame takes the picture down,
  // and the view then holds no shown frame.
  //
  // shownPicture, when not empty, is the same frame already scaled to ShownPictureSize (made off
  // the GUI thread); the texture is then made from it instead of scaling the frame, which the
  // view still keeps as its shown frame. One of another size (the picture was zoomed meanwhile)
  // is not used.
  void SetImage(cv::Mat frame, cv::Mat shownPicture = cv::Mat()) override;
  // The frame handed to SetImage that no paint has taken yet, taken back when nobody else holds
  // its pixels (a frame read back from the disk ring), so the next one can be made in them;
  // empty otherwise, and then the view keeps it. Any thread.
  cv::Mat TakeBackUnshownFrame() override;
  // True while a frame handed to SetImage waits for the paint that takes it. Any thread.
  bool HasUnpaintedFrame();

  // wxHORIZONTAL or wxVERTICAL toggles that mirror flag for the frames that arrive afterwards;
  // nothing without a picture. GUI thread.
  void MirrorImage(int orientation);
  // The mirroring as a cv::flip code: kNoFlip before the first picture. GUI thread.
  int FlipCode() const override { return video ? video->FlipCode() : kNoFlip; }

  // The frame painted last, for the snapshot, the recordings list and the exports.
  ShownFrame shownFrame;

  // Told of each frame handed to SetImage, on the thread that hands it, before a newer one can
  // replace it: for those that follow what a view was given rather than what it had time to
  // paint. It must not keep the frame. Set before frames arrive.
  std::function<void(const cv::Mat& frame)> frameHanded;

  // A frame handed to SetImage is painted as soon as the GUI thread takes it, not at the
  // window's next redraw with everything else (a sought frame shows that much sooner). GUI
  // thread; set before frames arrive.
  bool paintOnArrival = false;
  // A frame handed over from another thread asks for its paint at the priority of input events
  // (the live view, whose frames come from a thread of the main window), not in turn with the
  // queued work, and is painted then: the toolkit's own redraw, paced by its clock, would take
  // only one of two frames that come within one of its periods. GUI thread; set before frames
  // arrive.
  bool repaintAtInputPriority = false;

  // A drag repaints at most once in this period (the live camera's frame period in the live
  // view), and not at all while frames keep coming: each paint draws the latest position. GUI
  // thread.
  std::chrono::steady_clock::duration pointerRepaintPeriod = std::chrono::milliseconds(33);

  // The lowest GL version (as epoxy counts: 33 = 3.3) the set-up accepts.
  int requiredGlVersion = 33;

  // The size the picture is shown at on the screen (client pixels); 0 x 0 before it is placed.
  // Any thread.
  cv::Size ShownPictureSize() const { return {shownWidth.load(), shownHeight.load()}; }

  // True once the GL set-up has succeeded. Any thread.
  bool IsGlReady() const override { return glReady.load(); }
  // True once the GL set-up has been tried and failed. GUI thread.
  bool HasGlFailed() const { return glFailed; }

  // GUI thread from here on.
  Vector2 PixelToNdc(wxPoint point) const;
  wxPoint NdcToPixel(Vector2 ndc) const;
  static float Lerp(float a, float b, float t) { return a + (b - a) * t; }

  // Picture placement (client pixels).
  void FitImage(ImageGL* image);
  void CentreImage(ImageGL* image);
  void UpdateImageQuad(ImageGL* image);
  void ZoomImage(ImageGL* image, double factor);
  void PanImage(ImageGL* image, wxPoint delta);

  // The drawing tools' operations (video/DrawingTools.cpp). Objects are made only once the GL
  // set-up has succeeded; a click before the queued panel construction uses the panels'
  // initial values.
  void BuildToolPanels();
  void ShowToolPanel();
  void CreateLine(wxPoint point);
  void CreateSquare(wxPoint point);
  void CreateGrid(wxPoint point);
  void UpdateLineVertices(LineGL* line);
  void UpdateSquareVertices(SquareGL* square);
  void UpdateGridVertices(GridGL* grid);
  // The corner under drag (dragHandle) keeps the rectangle right-angled with its opposite.
  void DragSquareCorner(SquareGL* square);
  void DragGridCorner(GridGL* grid);
  // Applies the grid panel to the selected grid and repaints.
  void RebuildGrid();
  // Removes the selected overlay (never the picture), ending a drag of it, and repaints. The
  // Delete key of the view and of the main window's key hook come here.
  void DeleteSelected();

  ViewOwner* owner;
  const ThemePalette* palette;
  wxCursor palmCursor;
  // Made once: setting the cursor a window shows already is then no request to the X server,
  // which a drag's every move would otherwise make.
  wxCursor grabbingCursor;
  wxCursor crossCursor{wxCURSOR_CROSS};
  wxCursor sizingCursor{wxCURSOR_SIZING};
  VideoGL* video = nullptr;  // the picture object; never deleted before the view
  std::vector<GraphicsObjectGL*> objects;  // owned; drawn in order, hit-tested from the back
  GraphicsObjectGL* selected = nullptr;
  GraphicsObjectGL* dragObject = nullptr;
  wxRect* dragHandle = nullptr;  // into dragObject->handles; null when the whole object is dragged
  bool creating = false;
  wxPoint lastMouse;
  wxPoint cornerSign;  // each part -1 or +1
  wxSize lastClientSize;
  // The settings panels and their controls; null until BuildToolPanels has run.
  wxPanel* toolPanel = nullptr;
  wxBoxSizer* toolSizer = nullptr;
  wxPanel* linePanel = nullptr;
  wxPanel* squarePanel = nullptr;
  wxPanel* gridPanel = nullptr;
  OrvikDragSpinCtrl* lineThickness = nullptr;
  ColourButton* lineColour = nullptr;
  OrvikDragSpinCtrl* squareThickness = nullptr;
  ColourButton* squareColour = nullptr;
  OrvikDragSpinCtrl* gridThickness = nullptr;
  OrvikDragSpinCtrl* gridHorizontal = nullptr;
  OrvikDragSpinCtrl* gridVertical = nullptr;
  ColourButton* gridColour = nullptr;
  wxGLContext* context = nullptr;
  GLuint colourProgram = 0;
  GLuint textureProgram = 0;
  GLuint selectionVao = 0;
  GLuint selectionVbo = 0;
  GLuint framebuffer = 0;
  GLuint framebufferTexture = 0;
  // Reads the picture's texture for the blit to the screen; complete once a texture is attached.
  GLuint pictureFramebuffer = 0;
  bool pictureBlits = false;
  GLuint screenVao = 0;
  GLuint screenVbo = 0;

  // Guards incomingFrame, incomingUpload, incomingFlip, incomingPending and uploadSpare: the
  // newest frame handed to SetImage and not yet taken by a paint. A newer frame replaces one
  // not yet painted.
  std::mutex incomingFrameMutex;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEnterWindow(wxMouseEvent& event);
  void OnLeaveWindow(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDClick(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnLineColourChanged(wxCommandEvent& event);
  void OnSquareColourChanged(wxCommandEvent& event);
  void OnGridSettingChanged(wxCommandEvent& event);

  // The end of a drag: button released or capture lost.
  void EndDrag();
  // Makes the context current; false when the view has no working GL.
  bool MakeCurrent();
  // The line's quad becomes the band between the two points; uploaded when its buffers exist.
  void SetLineQuad(LineGL* line, overlay::Point a, overlay::Point b);
  void PlaceDivisionLines(GridGL* grid);
  // Moves the neighbours of the dragged corner so the rectangle stays right-angled; false when
  // dragHandle is not one of its corners.
  bool KeepRightAngles(SquareGL* square);
  wxPanel* MakeSettingsPanel();

  // First-paint set-up; false (and glFailed set) when the view cannot draw with GL.
  bool SetUpGl();
  bool InitGL();
  bool CreateFramebuffer(int width, int height);
  void CreateScreenQuad();
  void DrawObjects();
  // Anything besides the picture to draw in the overlay pass.
  bool HasOverlayObjects() const;
  void DrawPicture();
  void DrawSelection();
  void DrawRecordingMark();
  void TakeIncomingFrame();
  // upload: BGRA rows of the shown picture, at its own size or scaled to the shown size.
  void UploadPicture(const cv::Mat& upload);
  // Makes the texture again from the shown picture when it is not the size the picture is
  // shown at now (zoomed, resized, fitted); upload lends the pixels.
  void RemakeTextureForShownSize(cv::Mat& upload);
  void PaintPlainBackground(wxDC& dc);
  void RequestRepaint();
  // A repaint for what the pointer changed, within pointerRepaintPeriod of the last paint.
  void RefreshForPointer();
  void OnPointerRepaintTimer(wxTimerEvent& event);
  bool ShowsRecordingMark() const;
  wxCursor ToolCursor() const;
  placement::Size ClientSizeOf() const;
  placement::Size PictureSize(const ImageGL* image) const;
  void PlaceFromBox(ImageGL* image, placement::Box box);
  placement::Box BoxOf(const ImageGL* image) const;

  cv::Mat incomingFrame;
  cv::Mat incomingUpload;  // incomingFrame as the texture takes it
  int incomingFlip = kNoFlip;  // the mirroring incomingUpload was made with
  bool incomingPending = false;
  // BGRA pixels a paint has uploaded, for the next SetImage to fill; nobody else holds them.
  cv::Mat uploadSpare;
  // The mirror flags as a cv::flip code, for SetImage on any thread; written by MirrorImage.
  std::atomic<int> mirrorFlip{kNoFlip};
  // Runs the repaint that a frame from another thread asks for, when repaintAtInputPriority.
  GuiWakeup arrivalWakeup;
  // The picture's size when it was last fitted to the view: a new size is fitted again. GUI thread.
  cv::Size fittedPictureSize;
  std::atomic<int> shownWidth{0}, shownHeight{0};
  // The picture object holds a picture taken since the last paint; GUI thread.
  bool newPicture = false;
  std::atomic<bool> glReady{false};
  bool glFailed = false;
  std::atomic<bool> repaintPending{false};
  // Queued repaint requests; one that runs after the view is gone does nothing.
  WindowCalls<ImagePanelGL> calls;
  std::chrono::steady_clock::time_point lastPaintAt;
  std::chrono::steady_clock::time_point pointerChangedAt;
  wxTimer pointerRepaintTimer;
};
