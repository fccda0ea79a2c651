// The GL loader must come before any other GL header.
#include <epoxy/gl.h>

#include "video/GraphicsObjectGL.h"

#include "video/ImagePanel.h"

GraphicsObjectGL::GraphicsObjectGL(ImagePanelGL* owner, wxGLContext* context, int type)
    : context(context), owner(owner), type(type) {}

GraphicsObjectGL::~GraphicsObjectGL() {
  // Names of 0 mean the buffers were never made, so such an object is destroyed without touching
  // the context. The texture of an ImageGL is already gone by now, as derived destructors run
  // first.
  if (!vbo && !vao) return;
  // Two views never share a context: the names are this object's only in its own.
  owner->SetCurrent(*context);
  if (vbo) glDeleteBuffers(1, &vbo);
  if (vao) glDeleteVertexArrays(1, &vao);
}

// The context must be current on entry: LineGL and ImageGL call this without setting it.
void GraphicsObjectGL::CreateBuffers(const float* data, int floats, bool withTexCoords) {
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(floats * sizeof(float)), data, GL_DYNAMIC_DRAW);
  // Four vertices either way: 16 floats at 16 bytes a vertex, or 8 floats at 8 bytes.
  const GLsizei stride = withTexCoords ? 4 * sizeof(float) : 2 * sizeof(float);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(0);
  if (withTexCoords) {
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(1);
  }
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  buffersReady = true;
}

// floats may not exceed the count given to CreateBuffers, since a sub-data upload cannot enlarge
// the buffer. Skipped early changes are not lost: InitBuffers reads the same CPU array later.
void GraphicsObjectGL::Upload(const float* data, int floats) {
  if (!buffersReady) return;
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(floats * sizeof(float)), data);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

LineGL::LineGL(ImagePanelGL* owner, wxGLContext* context) : GraphicsObjectGL(owner, context, kLine) {
  handles.assign(2, wxRect(0, 0, 8, 8));
}

void LineGL::InitBuffers() { CreateBuffers(quad.data(), 8, false); }

SquareGL::SquareGL(ImagePanelGL* owner, wxGLContext* context, int type) : GraphicsObjectGL(owner, context, type) {
  for (int i = 0; i < 4; ++i) edges.push_back(new LineGL(owner, context));
}

SquareGL::~SquareGL() {
  for (LineGL* edge : edges) delete edge;
}

void SquareGL::InitBuffers() {
  owner->SetCurrent(*context);
  CreateBuffers(corners.data(), 8, false);
  // Covers the four edges only; a grid's division lines get their buffers when first drawn.
  for (LineGL* edge : edges) edge->InitBuffers();
}

GridGL::GridGL(ImagePanelGL* owner, wxGLContext* context) : SquareGL(owner, context, kGrid) {}

GridGL::~GridGL() {
  for (LineGL* line : horizontalLines) delete line;
  for (LineGL* line : verticalLines) delete line;
}

ImageGL::ImageGL(ImagePanelGL* owner, wxGLContext* context) : GraphicsObjectGL(owner, context, kImage) {
  const wxSize client = owner->GetClientSize();
  // All four handles start stacked on the view's centre: a client 800 wide gives x = 395, so the
  // 10-pixel box spans 395 to 404. UpdateImageQuad moves them to the corners.
  handles.assign(4, wxRect(client.x / 2 - 5, client.y / 2 - 5, 10, 10));
}

ImageGL::~ImageGL() {
  if (!texture) return;
  owner->SetCurrent(*context);
  glDeleteTextures(1, &texture);
}

void ImageGL::InitBuffers() { CreateBuffers(quad.data(), 16, true); }

VideoGL::VideoGL(ImagePanelGL* owner, wxGLContext* context) : ImageGL(owner, context) {
  border.push_back(new SquareGL(owner, context));
  border.push_back(new SquareGL(owner, context));
}

VideoGL::~VideoGL() {
  for (SquareGL* band : border) delete band;
}

void VideoGL::CopyFrame(const cv::Mat& frame, cv::Mat& target, int flip) {
  // 2 must never reach cv::flip, which takes any positive code as a horizontal mirror.
  if (flip != 2)
    cv::flip(frame, target, flip);
  else
    frame.copyTo(target);
}

void VideoGL::SetFrame(cv::Mat frame, int flip) {
  if (flip != 2 && !frame.empty()) {
    // A separate Mat, because the caller's pixels may be shared and must stay unflipped.
    cv::Mat flipped;
    cv::flip(frame, flipped, flip);
    frame = flipped;
  }
  image = frame;
}

// Not virtual: called through an ImageGL pointer, it would leave the bands without buffers.
void VideoGL::InitBuffers() {
  owner->SetCurrent(*context);
  ImageGL::InitBuffers();
  for (SquareGL* band : border) {
    band->InitBuffers();
    band->UploadCorners();
  }
}
