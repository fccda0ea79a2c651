// The GL loader must come before any other GL header (wx/glcanvas.h brings GL/gl.h).
#include <epoxy/gl.h>

#include "video/ImagePanel.h"

#include "platform/Log.h"
#include "uibase/Images.h"
#include "uibase/Tell.h"
#include "video/PixelHolders.h"
#include "video/ViewOwner.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/thread.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>

namespace {

constexpr int kMinPaintSize = 40;  // pixels; a smaller view paints nothing
constexpr int kImageHandleHalf = 5;  // pixels; picture handles are 10 x 10
constexpr float kBandShare = 0.02f;  // recording bands: 2 % of the picture's height each

const char* const kColourVertex = R"(#version 330 core
layout (location = 0) in vec2 aPos;
void main() { gl_Position = vec4(aPos, 0.0, 1.0); }
)";
const char* const kColourFragment = R"(#version 330 core
uniform vec3 uColour;
out vec4 FragColor;
void main() { FragColor = vec4(uColour, 1.0); }
)";
const char* const kTextureVertex = R"(#version 330 core
layout (location = 0) in vec2 aPos;
layout (location = 1) in vec2 aTexCoord;
out vec2 TexCoord;
void main() {
  gl_Position = vec4(aPos, 0.0, 1.0);
  TexCoord = aTexCoord;
}
)";
const char* const kTextureFragment = R"(#version 330 core
in vec2 TexCoord;
uniform sampler2D uTexture;
out vec4 FragColor;
void main() { FragColor = texture(uTexture, TexCoord); }
)";

constexpr char kModule[] = "OpenGL view";  // the prefix of the view's diagnostics

void ReportGlFailure(const std::string& what) { logs::Error(kModule, what); }

GLuint CompileShader(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char log[1024] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  ReportGlFailure(std::string("a shader did not compile: ") + log);
  glDeleteShader(shader);
  return 0;
}

// 0 when either stage or the link fails; the shader objects are deleted either way.
GLuint BuildProgram(const char* vertexSource, const char* fragmentSource) {
  GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexSource);
  GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragmentSource);
  GLuint program = 0;
  if (vertex && fragment) {
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      char log[1024] = {};
      glGetProgramInfoLog(program, sizeof log, nullptr, log);
      ReportGlFailure(std::string("a shader program did not link: ") + log);
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vertex) glDeleteShader(vertex);
  if (fragment) glDeleteShader(fragment);
  return program;
}

wxCursor MakeCursor(const std::string& asset) {
  wxImage image = LoadAsset(asset);
  if (!image.IsOk()) return wxCursor();
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 12);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 12);
  return wxCursor(image);
}

void DrawColoured(GLuint program, GLuint vao, Vector3 colour) {
  glUseProgram(program);
  glUniform3f(glGetUniformLocation(program, "uColour"), colour.x, colour.y, colour.z);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glBindVertexArray(0);
}

void DrawTextured(GLuint program, GLuint vao, GLuint texture) {
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glBindVertexArray(0);
}

// One line's quad with the colour program already in use and its colour set.
void DrawLine(LineGL* line) {
  if (!line->buffersReady) line->InitBuffers();
  glBindVertexArray(line->vao);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// The smallest box, in NDC, that holds the overlay's drawn quads.
struct NdcBox {
  float left = 2, bottom = 2, right = -2, top = -2;
  void Add(float x, float y) {
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
  }
  void AddQuad(const float* corners, int stride) {
    for (int i = 0; i < 4; ++i) Add(corners[i * stride], corners[i * stride + 1]);
  }
};

// The size of texture a picture of `picture` pixels gets when shown at `shown`: the shown size
// when that is smaller (the scaling is then made off the renderer and the texture is copied to
// the screen as it is), else the picture's own.
cv::Size TextureSizeFor(cv::Size picture, cv::Size shown) {
  const bool smaller = shown.width > 0 && shown.height > 0 && shown.width < picture.width && shown.height < picture.height;
  return smaller ? shown : picture;
}

// frame (8-bit BGR) as the texture takes it without converting a pixel: BGRA rows at `size`
// (scaled linearly, as the texture's sampling would have drawn it), flipped by the cv::flip
// code `flip`, written into upload's pixels when they have that size.
void MakeUploadPicture(const cv::Mat& frame, int flip, cv::Size size, cv::Mat& upload) {
  thread_local cv::Mat scaled, converted;
  const cv::Mat* source = &frame;
  if (size != frame.size()) {
    cv::resize(frame, scaled, size, 0, 0, cv::INTER_LINEAR);
    source = &scaled;
  }
  upload.create(size, CV_8UC4);
  if (flip == ImagePanelGL::kNoFlip) {
    cv::cvtColor(*source, upload, cv::COLOR_BGR2BGRA);
    return;
  }
  cv::cvtColor(*source, converted, cv::COLOR_BGR2BGRA);
  cv::flip(converted, upload, flip);
}

void UseColour(GLuint program, Vector3 colour) {
  glUseProgram(program);
  glUniform3f(glGetUniformLocation(program, "uColour"), colour.x, colour.y, colour.z);
}

}  // namespace

ImagePanelGL::ImagePanelGL(ViewOwner* owner, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size, wxGLAttributes attributes)
    : wxGLCanvas(parent, attributes, id, pos, size, wxFULL_REPAINT_ON_RESIZE, "GLCanvas"),
      owner(owner),
      palette(&owner->Palette()),
      arrivalWakeup([this] {
        Refresh();
        Update();
      }),
      calls(this) {
  try {
    palmCursor = MakeCursor("PalmCursor.png");
    grabbingCursor = MakeCursor("GrabbingCursor.png");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ImagePanelGL::OnPaint, this);
    Bind(wxEVT_SIZE, &ImagePanelGL::OnSize, this);
    Bind(wxEVT_ENTER_WINDOW, &ImagePanelGL::OnEnterWindow, this);
    Bind(wxEVT_LEAVE_WINDOW, &ImagePanelGL::OnLeaveWindow, this);
    Bind(wxEVT_LEFT_DOWN, &ImagePanelGL::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &ImagePanelGL::OnLeftDClick, this);
    Bind(wxEVT_MOTION, &ImagePanelGL::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &ImagePanelGL::OnLeftUp, this);
    Bind(wxEVT_KEY_DOWN, &ImagePanelGL::OnKeyDown, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &ImagePanelGL::OnCaptureLost, this);
    pointerRepaintTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &ImagePanelGL::OnPointerRepaintTimer, this, pointerRepaintTimer.GetId());
    CallAfter(&ImagePanelGL::BuildToolPanels);
    Refresh(false);
    Update();
  } catch (const std::exception& e) {
    logs::Error(kModule, std::string("Failed to create ImagePanelGL: ") + e.what());
  }
}

ImagePanelGL::~ImagePanelGL() {
  if (HasCapture()) ReleaseMouse();
  if (context && glReady) {
    SetCurrent(*context);
    for (GraphicsObjectGL* object : objects) delete object;
    glDeleteProgram(colourProgram);
    glDeleteProgram(textureProgram);
    glDeleteVertexArrays(1, &selectionVao);
    glDeleteBuffers(1, &selectionVbo);
    glDeleteTextures(1, &framebufferTexture);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteFramebuffers(1, &pictureFramebuffer);
    glDeleteVertexArrays(1, &screenVao);
    glDeleteBuffers(1, &screenVbo);
  }
  objects.clear();
  delete context;
  // A sibling, so the toolkit would keep it after the view.
  if (toolPanel) toolPanel->Destroy();
}

void ImagePanelGL::SetImage(cv::Mat frame, cv::Mat shownPicture) {
  if (!glReady) return;  // nothing can be shown before the first paint
  if (!frame.empty() && frame.type() != CV_8UC3) return;  // anything else would be read past its end
  if (frameHanded) frameHanded(frame);
  // The conversion a software renderer would otherwise make pixel by pixel during the upload,
  // on the GUI thread, is made here by the thread that hands the frame over.
  const int flip = mirrorFlip.load();
  cv::Mat upload;
  if (!frame.empty()) {
    {
      std::lock_guard<std::mutex> lock(incomingFrameMutex);
      std::swap(upload, uploadSpare);
    }
    // A copy already scaled to the shown size is the smaller one to convert and upload.
    const cv::Size size = TextureSizeFor(frame.size(), ShownPictureSize());
    const bool scaled = !shownPicture.empty() && shownPicture.type() == CV_8UC3 && shownPicture.size() == size;
    MakeUploadPicture(scaled ? shownPicture : frame, flip, size, upload);
  }
  pixels::LetGo(shownPicture);
  // Shared, not copied: the paint that takes it makes the one copy. The frame it replaces goes
  // when this returns, outside the lock.
  {
    std::lock_guard<std::mutex> lock(incomingFrameMutex);
    std::swap(incomingFrame, frame);
    std::swap(incomingUpload, upload);
    incomingFlip = flip;
    incomingPending = true;
    if (uploadSpare.empty()) std::swap(uploadSpare, upload);
  }
  RequestRepaint();
}

cv::Mat ImagePanelGL::TakeBackUnshownFrame() {
  cv::Mat frame;
  std::lock_guard<std::mutex> lock(incomingFrameMutex);
  if (incomingPending && pixels::HeldOnlyBy(incomingFrame, 1)) {
    std::swap(frame, incomingFrame);
    incomingPending = false;
    if (uploadSpare.empty()) std::swap(uploadSpare, incomingUpload);
    incomingUpload.release();
  }
  return frame;
}

bool ImagePanelGL::HasUnpaintedFrame() {
  std::lock_guard<std::mutex> lock(incomingFrameMutex);
  return incomingPending;
}

void ImagePanelGL::RequestRepaint() {
  // On the GUI thread (the frame tick) not as a queued call, which waits for idle time that a
  // drag does not leave: the paint comes once the handler that handed the frame over is done.
  if (wxThread::IsMain()) {
    Refresh();
    return;
  }
  if (repaintAtInputPriority) {
    arrivalWakeup.Post();
    return;
  }
  // From another thread (playback) in turn with the other queued work, as its pacing expects.
  if (repaintPending.exchange(true)) return;
  calls.Post([](ImagePanelGL& view) {
    view.repaintPending = false;
    view.Refresh();
    if (view.paintOnArrival) view.Update();
  });
}

void ImagePanelGL::MirrorImage(int orientation) {
  if (!video) return;
  if (orientation == wxHORIZONTAL)
    video->mirrorHorizontal = !video->mirrorHorizontal;
  else if (orientation == wxVERTICAL)
    video->mirrorVertical = !video->mirrorVertical;
  mirrorFlip = video->FlipCode();
}

// ---- GL set-up ----

bool ImagePanelGL::SetUpGl() {
  wxGLContextAttrs attributes;
  // PlatformDefaults first: it is what sets direct rendering, which the attributes otherwise
  // leave uninitialised; an indirect context is refused by the server and its X error ends the
  // program.
  attributes.PlatformDefaults().CoreProfile().OGLVersion(3, 3).EndList();
  context = new wxGLContext(this, nullptr, &attributes);
  const wxSize client = GetClientSize();
  bool ok = context->IsOK() && SetCurrent(*context);
  if (!ok) ReportGlFailure("no usable OpenGL 3.3 core context");
  ok = ok && InitGL() && CreateFramebuffer(client.x, client.y);
  if (!ok) {
    // Deleting the context frees whatever names it got; no GL call is made from here on.
    delete context;
    context = nullptr;
    glFailed = true;
    return false;
  }
  CreateScreenQuad();
  glViewport(0, 0, client.x, client.y);
  glReady = true;
  return true;
}

bool ImagePanelGL::InitGL() {
  SetCurrent(*context);
  if (epoxy_gl_version() < requiredGlVersion) {
    tell::Error(owner->Texts(), {"messages", "view", "noopengl"}, "Failed to initialize GLAD!");
    return false;
  }
  glClearColor(20 / 255.0f, 20 / 255.0f, 20 / 255.0f, 1.0f);

  const float zeros[8] = {};
  glGenVertexArrays(1, &selectionVao);
  glGenBuffers(1, &selectionVbo);
  glBindVertexArray(selectionVao);
  glBindBuffer(GL_ARRAY_BUFFER, selectionVbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof zeros, zeros, GL_DYNAMIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glEnableVertexAttribArray(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  glGenFramebuffers(1, &pictureFramebuffer);
  colourProgram = BuildProgram(kColourVertex, kColourFragment);
  textureProgram = BuildProgram(kTextureVertex, kTextureFragment);
  return colourProgram && textureProgram;
}

bool ImagePanelGL::CreateFramebuffer(int width, int height) {
  SetCurrent(*context);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
  glGenTextures(1, &framebufferTexture);
  glBindTexture(GL_TEXTURE_2D, framebufferTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, framebufferTexture, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    ReportGlFailure("the overlay framebuffer is incomplete (status " + std::to_string(status) + ")");
    return false;
  }
  return true;
}

void ImagePanelGL::CreateScreenQuad() {
  const float quad[16] = {-1, 1, 0, 1, 1, 1, 1, 1, 1, -1, 1, 0, -1, -1, 0, 0};
  glGenVertexArrays(1, &screenVao);
  glGenBuffers(1, &screenVbo);
  glBindVertexArray(screenVao);
  glBindBuffer(GL_ARRAY_BUFFER, screenVbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
  glEnableVertexAttribArray(1);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---- Painting ----

void ImagePanelGL::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize client = GetClientSize();
  if (client.x < kMinPaintSize || client.y < kMinPaintSize) return;
  if (glFailed || (!context && !SetUpGl())) {
    PaintPlainBackground(dc);
    return;
  }

  SetCurrent(*context);
  lastPaintAt = std::chrono::steady_clock::now();
  glClearColor(20 / 255.0f, 20 / 255.0f, 20 / 255.0f, 1.0f);
  // Nothing is depth-tested: clearing the depth buffer would be a second full-window pass.
  glClear(GL_COLOR_BUFFER_BIT);

  TakeIncomingFrame();
  if (video) DrawPicture();

  // The overlay pass costs a full-window clear and blend, as much as the picture itself on a
  // software renderer: only when there is something to overlay.
  if (HasOverlayObjects()) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    DrawObjects();
  }
  DrawSelection();
  DrawRecordingMark();

  if (video && !video->image.empty()) shownFrame.Publish(video->image, std::exchange(newPicture, false));
  SwapBuffers();
}

void ImagePanelGL::PaintPlainBackground(wxDC& dc) {
  dc.SetBackground(wxBrush(wxColour(20, 20, 20)));
  dc.Clear();
}

// The picture object is made here, on the GUI thread, for the first frame after the set-up.
void ImagePanelGL::TakeIncomingFrame() {
  cv::Mat frame, upload;
  int flip = kNoFlip;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(incomingFrameMutex);
    if (incomingPending) {
      std::swap(frame, incomingFrame);
      std::swap(upload, incomingUpload);
      flip = incomingFlip;
      incomingPending = false;
      fresh = true;
    }
  }
  if (!fresh) {
    RemakeTextureForShownSize(upload);
    return;
  }
  if (!video) {
    video = new VideoGL(this, context);
    objects.push_back(video);
    selected = video;
  }
  // The shown picture is mirrored as the picture on the screen was, when it was handed over.
  if (frame.empty()) {
    // The picture is taken down: nothing is on show to save or hand on either.
    video->SetFrame(frame, kNoFlip);
    shownFrame.Publish(cv::Mat(), true);
  } else if (flip == kNoFlip) {
    // The frame itself is the shown frame: whoever else holds its pixels (the memory ring, the
    // recorder, the played frames' free list) never changes them while the view does.
    video->SetFrame(frame, kNoFlip);
    newPicture = true;
  } else {
    // A mirrored copy: into the pixels of the picture painted before while only the view holds
    // those.
    video->image = shownFrame.CopyIntoPicture(
        video->image, [&](cv::Mat& picture) { VideoGL::CopyFrame(frame, picture, flip); });
    newPicture = true;
  }
  if (!video->buffersReady) {
    video->InitBuffers();
    FitImage(video);
  }
  if (!upload.empty()) UploadPicture(upload);
  RemakeTextureForShownSize(upload);
  pixels::LetGo(frame);  // the capture may reuse a ring frame's pixels once nobody holds them
  if (upload.empty()) return;
  std::lock_guard<std::mutex> lock(incomingFrameMutex);
  if (uploadSpare.empty()) std::swap(uploadSpare, upload);
}

void ImagePanelGL::RemakeTextureForShownSize(cv::Mat& upload) {
  // Zoomed, resized or fitted since the texture was made: made again from the picture, which is
  // mirrored already.
  if (!video || video->image.empty()) return;
  const cv::Size wanted = TextureSizeFor(video->image.size(), ShownPictureSize());
  if (video->textureSize == wanted) return;
  MakeUploadPicture(video->image, kNoFlip, wanted, upload);
  UploadPicture(upload);
}

void ImagePanelGL::UploadPicture(const cv::Mat& upload) {
  // BGRA rows into a texture of unsized RGBA keep their byte order there: on a software renderer
  // the upload is a plain copy, and so is the blit of a texture at the shown size to the screen.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const cv::Size size = upload.size();
  if (video->texture && size == video->textureSize) {
    glBindTexture(GL_TEXTURE_2D, video->texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width, size.height, GL_BGRA, GL_UNSIGNED_BYTE, upload.data);
  } else {
    if (video->texture) glDeleteTextures(1, &video->texture);
    glGenTextures(1, &video->texture);
    glBindTexture(GL_TEXTURE_2D, video->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width, size.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, upload.data);
    video->textureSize = size;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pictureFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, video->texture, 0);
    pictureBlits = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  // A picture of a new size is fitted; a texture that follows the shown size keeps the placement.
  if (video->image.size() != fittedPictureSize) {
    fittedPictureSize = video->image.size();
    FitImage(video);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ImagePanelGL::DrawPicture() {
  if (video->image.empty() || !video->texture) return;
  const wxRect& r = video->rect;
  if (pictureBlits && video->textureSize == cv::Size(r.width, r.height)) {
    // At the shown size the texture is copied as it is (row 0 at the top), which a software
    // renderer does without running a shader for each pixel.
    const int height = GetClientSize().y;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pictureFramebuffer);
    glBlitFramebuffer(0, 0, r.width, r.height, r.x, height - r.y, r.x + r.width, height - r.y - r.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return;
  }
  DrawTextured(textureProgram, video->vao, video->texture);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ImagePanelGL::DrawObjects() {
  // Only the box that holds the objects is cleared, drawn and blended: the rest of the overlay
  // is transparent and would leave the picture as it is, at the cost of a full-window pass.
  NdcBox box;
  for (GraphicsObjectGL* object : objects) {
    switch (object->type) {
      case GraphicsObjectGL::kLine:
        box.AddQuad(static_cast<LineGL*>(object)->quad.data(), 2);
        break;
      case GraphicsObjectGL::kRectangle:
      case GraphicsObjectGL::kGrid: {
        auto* square = static_cast<SquareGL*>(object);
        for (LineGL* edge : square->edges) box.AddQuad(edge->quad.data(), 2);
        if (object->type == GraphicsObjectGL::kGrid) {
          auto* grid = static_cast<GridGL*>(object);
          for (LineGL* line : grid->horizontalLines) box.AddQuad(line->quad.data(), 2);
          for (LineGL* line : grid->verticalLines) box.AddQuad(line->quad.data(), 2);
        }
        break;
      }
      case GraphicsObjectGL::kImage:
        if (object != video) box.AddQuad(static_cast<ImageGL*>(object)->quad.data(), 4);
        break;
    }
  }
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int width = viewport[2], height = viewport[3];
  constexpr int kMargin = 2;  // pixels: a quad's edge pixels are all inside
  auto toPixels = [](float ndc, int size) { return int(std::floor((double(ndc) + 1.0) / 2.0 * size)); };
  const int left = std::clamp(toPixels(box.left, width) - kMargin, 0, width);
  const int bottom = std::clamp(toPixels(box.bottom, height) - kMargin, 0, height);
  const int right = std::clamp(toPixels(box.right, width) + kMargin + 1, 0, width);
  const int top = std::clamp(toPixels(box.top, height) + kMargin + 1, 0, height);
  if (right <= left || top <= bottom) {  // no quads, or none inside the view
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(left, bottom, right - left, top - bottom);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (GraphicsObjectGL* object : objects) {
    switch (object->type) {
      case GraphicsObjectGL::kLine:
        UseColour(colourProgram, object->colour);
        DrawLine(static_cast<LineGL*>(object));
        break;
      case GraphicsObjectGL::kRectangle:
      case GraphicsObjectGL::kGrid: {
        // Program and colour once per object; each edge and division line is its own quad.
        auto* square = static_cast<SquareGL*>(object);
        if (!square->buffersReady) square->InitBuffers();
        UseColour(colourProgram, object->colour);
        for (LineGL* edge : square->edges) DrawLine(edge);
        if (object->type == GraphicsObjectGL::kGrid) {
          auto* grid = static_cast<GridGL*>(object);
          for (LineGL* line : grid->horizontalLines) DrawLine(line);
          for (LineGL* line : grid->verticalLines) DrawLine(line);
        }
        break;
      }
      case GraphicsObjectGL::kImage: {
        auto* image = static_cast<ImageGL*>(object);
        if (image != video && image->buffersReady && image->texture)
          DrawTextured(textureProgram, image->vao, image->texture);
        break;
      }
    }
  }
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  DrawTextured(textureProgram, screenVao, framebufferTexture);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Everything else is opaque: blending it would only cost time.
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
}

bool ImagePanelGL::HasOverlayObjects() const {
  return std::any_of(objects.begin(), objects.end(), [this](const GraphicsObjectGL* object) { return object != video; });
}

void ImagePanelGL::DrawSelection() {
  if (!selected) return;
  for (const wxRect& handle : selected->handles) {
    const wxPoint corners[4] = {handle.GetTopLeft(), handle.GetTopRight(), handle.GetBottomRight(),
                                handle.GetBottomLeft()};
    Vector2 outline[4];
    for (int i = 0; i < 4; ++i) outline[i] = PixelToNdc(corners[i]);
    glBindBuffer(GL_ARRAY_BUFFER, selectionVbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof outline, outline);
    glUseProgram(colourProgram);
    glUniform3f(glGetUniformLocation(colourProgram, "uColour"), 1.0f, 1.0f, 1.0f);
    glBindVertexArray(selectionVao);
    glDrawArrays(GL_LINE_LOOP, 0, 4);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
}

bool ImagePanelGL::ShowsRecordingMark() const {
  return video && owner && owner->ShowsRecordingMarkIn(this);
}

void ImagePanelGL::DrawRecordingMark() {
  if (!ShowsRecordingMark()) return;
  for (SquareGL* band : video->border) DrawColoured(colourProgram, band->vao, Vector3(0.8f, 0.1f, 0.1f));
}

// ---- Placement ----

placement::Size ImagePanelGL::ClientSizeOf() const {
  const wxSize client = GetClientSize();
  return {client.x, client.y};
}

placement::Size ImagePanelGL::PictureSize(const ImageGL* image) const { return {image->image.cols, image->image.rows}; }

placement::Box ImagePanelGL::BoxOf(const ImageGL* image) const {
  return {image->x, image->y, image->width, image->height};
}

void ImagePanelGL::PlaceFromBox(ImageGL* image, placement::Box box) {
  image->x = box.x;
  image->y = box.y;
  image->width = box.width;
  image->height = box.height;
}

Vector2 ImagePanelGL::PixelToNdc(wxPoint point) const {
  const placement::Ndc ndc = placement::PixelToNdc(point.x, point.y, ClientSizeOf());
  return {ndc.x, ndc.y};
}

wxPoint ImagePanelGL::NdcToPixel(Vector2 ndc) const {
  wxPoint point;
  placement::NdcToPixel({ndc.x, ndc.y}, ClientSizeOf(), point.x, point.y);
  return point;
}

void ImagePanelGL::FitImage(ImageGL* image) {
  if (!image || image->image.empty()) return;
  const placement::Size picture = PictureSize(image);
  image->scale = placement::FitScale(image->scale, picture, ClientSizeOf());
  image->width = picture.width * image->scale;
  image->height = picture.height * image->scale;
  CentreImage(image);
  UpdateImageQuad(image);
  // The resize step keeps the picture's share of the view it was placed in: this one.
  lastClientSize = GetClientSize();
  Refresh();
}

void ImagePanelGL::CentreImage(ImageGL* image) { PlaceFromBox(image, placement::Centred(BoxOf(image), ClientSizeOf())); }

void ImagePanelGL::ZoomImage(ImageGL* image, double factor) {
  PlaceFromBox(image, placement::Zoomed(BoxOf(image), factor));
  UpdateImageQuad(image);
}

void ImagePanelGL::PanImage(ImageGL* image, wxPoint delta) {
  PlaceFromBox(image, placement::Panned(BoxOf(image), delta.x, delta.y));
  UpdateImageQuad(image);
}

void ImagePanelGL::UpdateImageQuad(ImageGL* image) {
  image->rect = wxRect(int(image->x), int(image->y), int(image->width), int(image->height));
  const wxRect& r = image->rect;
  const wxPoint corners[4] = {r.GetTopLeft(), r.GetTopRight(), r.GetBottomRight(), r.GetBottomLeft()};
  for (int i = 0; i < 4; ++i) {
    wxRect& handle = image->handles[std::size_t(i)];
    handle.SetPosition(corners[i] - wxPoint(kImageHandleHalf, kImageHandleHalf));
    const wxPoint centre(int(handle.x + handle.width / 2.0f), int(handle.y + handle.height / 2.0f));
    const Vector2 ndc = PixelToNdc(centre);
    image->quad[std::size_t(4 * i)] = ndc.x;
    image->quad[std::size_t(4 * i + 1)] = ndc.y;
  }
  if (image->image.cols > 0) image->scale = float(r.width) / float(image->image.cols);
  if (image == video) {
    shownWidth = r.width;
    shownHeight = r.height;
  }

  const bool canUpload = context && glReady && image->buffersReady;
  if (canUpload) {
    SetCurrent(*context);
    image->UploadQuad();
  }
  if (image != video) return;

  auto corner = [&](int i) { return Vector2{image->quad[std::size_t(4 * i)], image->quad[std::size_t(4 * i + 1)]}; };
  auto lerp = [](Vector2 a, Vector2 b, float t) { return Vector2{Lerp(a.x, b.x, t), Lerp(a.y, b.y, t)}; };
  const Vector2 c0 = corner(0), c1 = corner(1), c2 = corner(2), c3 = corner(3);
  const Vector2 top[4] = {c0, c1, lerp(c1, c2, kBandShare), lerp(c0, c3, kBandShare)};
  const Vector2 bottom[4] = {lerp(c3, c0, kBandShare), lerp(c2, c1, kBandShare), c2, c3};
  const Vector2* bands[2] = {top, bottom};
  for (int b = 0; b < 2; ++b) {
    SquareGL* band = video->border[std::size_t(b)];
    for (int i = 0; i < 4; ++i) {
      band->corners[std::size_t(2 * i)] = bands[b][i].x;
      band->corners[std::size_t(2 * i + 1)] = bands[b][i].y;
    }
    if (canUpload) band->UploadCorners();
  }
}

// ---- Size, mouse and keys ----

void ImagePanelGL::OnSize(wxSizeEvent& event) {
  const wxSize now = GetClientSize();
  if (lastClientSize.x == 0 || lastClientSize.y == 0) lastClientSize = wxSize(1, 1);
  if (IsShownOnScreen() && context && glReady) {
    const wxSize size = event.GetSize();
    SetCurrent(*context);
    glBindTexture(GL_TEXTURE_2D, framebufferTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glViewport(0, 0, size.x, size.y);
    for (GraphicsObjectGL* object : objects) {
      switch (object->type) {
        case GraphicsObjectGL::kLine: {
          auto* line = static_cast<LineGL*>(object);
          const auto& q = line->quad;
          const Vector2 ends[2] = {{(q[0] + q[2]) / 2, (q[1] + q[3]) / 2}, {(q[4] + q[6]) / 2, (q[5] + q[7]) / 2}};
          for (int j = 0; j < 2 && j < int(line->handles.size()); ++j) {
            wxRect& handle = line->handles[std::size_t(j)];
            handle.SetPosition(NdcToPixel(ends[j]) - wxPoint(handle.width / 2, handle.height / 2));
          }
          break;
        }
        case GraphicsObjectGL::kRectangle:
        case GraphicsObjectGL::kGrid: {
          auto* square = static_cast<SquareGL*>(object);
          for (int j = 0; j < 4 && j < int(square->handles.size()); ++j) {
            wxRect& handle = square->handles[std::size_t(j)];
            const Vector2 c{square->corners[std::size_t(2 * j)], square->corners[std::size_t(2 * j + 1)]};
            handle.SetPosition(NdcToPixel(c) - wxPoint(handle.width / 2, handle.height / 2));
          }
          break;
        }
        case GraphicsObjectGL::kImage: {
          auto* image = static_cast<ImageGL*>(object);
          if (image->image.empty()) break;
          const placement::Size picture = PictureSize(image);
          if (placement::FillsView(BoxOf(image), {lastClientSize.x, lastClientSize.y}) && picture.width > 0 &&
              picture.height > 0) {
            // A fitted picture is fitted again: whole-pixel steps would drift over many resizes.
            image->scale = std::min(float(now.x) / float(picture.width), float(now.y) / float(picture.height));
            image->width = picture.width * image->scale;
            image->height = picture.height * image->scale;
          } else {
            ZoomImage(image, placement::ResizeFactor(BoxOf(image), picture, image->scale,
                                                     {lastClientSize.x, lastClientSize.y}, {now.x, now.y}));
          }
          CentreImage(image);
          UpdateImageQuad(image);
          break;
        }
      }
    }
    if (selected) Refresh();
    // Only a view whose objects followed it becomes the size the next step measures from: a
    // size change while it is hidden is made up for at the next one.
    lastClientSize = now;
  }
  event.Skip();
}

wxCursor ImagePanelGL::ToolCursor() const {
  return owner->ToolMode() == 0 ? palmCursor : crossCursor;
}

void ImagePanelGL::OnEnterWindow(wxMouseEvent& event) {
  SetCursor(ToolCursor());
  event.Skip();
}

void ImagePanelGL::OnLeaveWindow(wxMouseEvent&) { SetCursor(wxCursor(wxCURSOR_ARROW)); }

void ImagePanelGL::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  const wxPoint p = event.GetPosition();
  // A drag's steps count from the press, whether or not a motion event came first.
  lastMouse = p;
  if (owner->ToolMode() == 0) {
    static const wxPoint kCornerSigns[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    bool hit = false;
    for (auto it = objects.rbegin(); it != objects.rend() && !hit; ++it) {
      GraphicsObjectGL* object = *it;
      for (std::size_t i = 0; i < object->handles.size(); ++i) {
        if (!object->handles[i].Contains(p)) continue;
        dragHandle = &object->handles[i];
        dragObject = selected = object;
        if (object == video && i < 4) cornerSign = kCornerSigns[i];
        hit = true;
        break;
      }
      if (!hit && object == video && video->rect.Contains(p)) {
        dragHandle = nullptr;
        dragObject = selected = video;
        hit = true;
      }
    }
    if (hit) {
      SetCursor(grabbingCursor);
    } else {
      dragHandle = nullptr;
      dragObject = selected = nullptr;
    }
    Refresh();
  } else {
    dragHandle = nullptr;
    dragObject = nullptr;
    if (selected) {
      for (wxRect& handle : selected->handles) {
        if (!handle.Contains(p)) continue;
        dragHandle = &handle;
        dragObject = selected;
        break;
      }
    }
    // Objects need the GL context, which exists from the first paint on.
    if (!dragHandle && glReady) {
      if (owner->ToolMode() == 1) CreateLine(p);
      else if (owner->ToolMode() == 2) CreateSquare(p);
      else if (owner->ToolMode() == 3) CreateGrid(p);
    }
  }
  // Held for the drag, so a release outside the view still ends it.
  if (dragObject && !HasCapture()) CaptureMouse();
  ShowToolPanel();
}

void ImagePanelGL::OnMotion(wxMouseEvent& event) {
  const wxPoint p = event.GetPosition();
  const wxPoint d = p - lastMouse;
  if (dragObject && event.LeftIsDown()) {
    // From the event: asking the keyboard's state separately is unreliable on some displays.
    const bool shift = event.ShiftDown();
    if (dragHandle && dragObject->type != GraphicsObjectGL::kImage) {
      dragHandle->Offset(d);
      switch (dragObject->type) {
        case GraphicsObjectGL::kLine:
          UpdateLineVertices(static_cast<LineGL*>(dragObject));
          break;
        case GraphicsObjectGL::kRectangle: {
          auto* square = static_cast<SquareGL*>(dragObject);
          if (!creating) UpdateSquareVertices(square);
          if (creating || shift) DragSquareCorner(square);
          break;
        }
        case GraphicsObjectGL::kGrid: {
          auto* grid = static_cast<GridGL*>(dragObject);
          if (creating || shift) DragGridCorner(grid);
          else UpdateGridVertices(grid);
          break;
        }
      }
    } else if (dragHandle) {
      auto* image = static_cast<ImageGL*>(dragObject);
      const double shownWidth = double(float(image->image.cols) * image->scale);
      const double shownHeight = double(float(image->image.rows) * image->scale);
      ZoomImage(image, placement::CornerDragFactor(shownWidth, shownHeight, d.x, d.y, cornerSign.x, cornerSign.y));
    } else if (dragObject == video) {
      PanImage(video, d);
    }
    RefreshForPointer();
  }
  if (!objects.empty()) {
    bool onHandle = false;
    for (auto it = objects.rbegin(); it != objects.rend() && !onHandle; ++it)
      for (const wxRect& handle : (*it)->handles)
        if (handle.Contains(p)) onHandle = true;
    SetCursor(onHandle ? sizingCursor : ToolCursor());
  }
  lastMouse = p;
}

void ImagePanelGL::RefreshForPointer() {
  const auto now = std::chrono::steady_clock::now();
  pointerChangedAt = now;
  if (now - lastPaintAt >= pointerRepaintPeriod) {
    Refresh();
  } else if (!pointerRepaintTimer.IsRunning()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(lastPaintAt + pointerRepaintPeriod - now);
    pointerRepaintTimer.StartOnce(std::max(1, int(wait.count())));
  }
}

void ImagePanelGL::OnPointerRepaintTimer(wxTimerEvent&) {
  // A frame painted since the last change has shown it already.
  if (lastPaintAt <= pointerChangedAt) Refresh();
}

// The toolkit reads a move's button state when it handles the move, so on a busy machine the
// last move of a drag can arrive after the release and be taken for a move without the button:
// the release's own position ends the drag.
void ImagePanelGL::OnLeftUp(wxMouseEvent& event) {
  if (dragObject && event.GetPosition() != lastMouse) {
    wxMouseEvent last(event);
    last.SetLeftDown(true);
    OnMotion(last);
  }
  EndDrag();
}

// Another window took the pointer: the shape stays as last drawn, the next press starts afresh.
void ImagePanelGL::OnCaptureLost(wxMouseCaptureLostEvent&) { EndDrag(); }

void ImagePanelGL::EndDrag() {
  creating = false;
  dragObject = nullptr;
  dragHandle = nullptr;
  if (HasCapture()) ReleaseMouse();
  SetCursor(ToolCursor());
}

void ImagePanelGL::OnLeftDClick(wxMouseEvent&) { FitImage(video); }

// Delete (also the keypad's) removes the selected overlay; other keys do nothing.
void ImagePanelGL::OnKeyDown(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_NUMPAD_DELETE) {
    DeleteSelected();
    return;
  }
  // Not the view's: the menu's shortcuts and the window's own keys come after the focused
  // window on GTK, so a key kept here would never reach them.
  event.Skip();
}
