#pragma once
// The objects a view draws: the picture (ImageGL, and VideoGL for the view's own frame) and the
// overlays (lines, rectangles, grids). Geometry lives on the CPU: handles in client pixels,
// vertex data in normalised device coordinates. Each object owns its GL names; they belong to
// the view's context, which an object makes current before it deletes them.
//
// Threads: GUI thread only.

#include <wx/gdicmn.h>
#include <wx/glcanvas.h>  // GLuint

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <vector>

class ImagePanelGL;

struct Vector2 {
  float x = 0;
  float y = 0;

  Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  Vector2 operator*(float s) const { return {x * s, y * s}; }
};

inline float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
inline float InverseSqrt(float v) { return 1.0f / std::sqrt(v); }
inline Vector2 Normalise(Vector2 v) { return v * InverseSqrt(Dot(v, v)); }

// An RGB colour, each part 0..1.
struct Vector3 {
  float x = 0;
  float y = 0;
  float z = 0;

  Vector3() = default;
  Vector3(float r, float g, float b) : x(r), y(g), z(b) {}
  Vector3(int r, int g, int b) : x(float(r)), y(float(g)), z(float(b)) {}
};

class GraphicsObjectGL {
 public:
  // Kind codes: how the view treats an object.
  enum Kind { kLine = 0, kImage = 1, kRectangle = 2, kGrid = 3 };

  GraphicsObjectGL(ImagePanelGL* owner, wxGLContext* context, int type);
  virtual ~GraphicsObjectGL();
  GraphicsObjectGL(const GraphicsObjectGL&) = delete;
  GraphicsObjectGL& operator=(const GraphicsObjectGL&) = delete;

  wxGLContext* context;
  ImagePanelGL* owner;
  bool buffersReady = false;
  Vector3 colour{1.0f, 0.0f, 0.0f};
  GLuint vao = 0;
  GLuint vbo = 0;
  std::vector<wxRect> handles;  // client pixels
  int type;

 protected:
  // Makes vao/vbo from `floats` floats at data (pairs of positions, or with texture coordinates
  // when withTexCoords) and sets buffersReady.
  void CreateBuffers(const float* data, int floats, bool withTexCoords);
  // Sub-data upload into the existing buffer; nothing before the buffers exist.
  void Upload(const float* data, int floats);
};

// A straight line drawn as a band of `thickness` pixels between the centres of its two handles.
class LineGL : public GraphicsObjectGL {
 public:
  LineGL(ImagePanelGL* owner, wxGLContext* context);
  void InitBuffers();
  void UploadQuad() { Upload(quad.data(), 8); }

  int thickness = 2;  // pixels
  std::array<float, 8> quad{};  // four corners in NDC
};

// A rectangle: four edge lines; its own buffer holds the four corners.
class SquareGL : public GraphicsObjectGL {
 public:
  SquareGL(ImagePanelGL* owner, wxGLContext* context, int type = kRectangle);
  ~SquareGL() override;
  void InitBuffers();
  void UploadCorners() { Upload(corners.data(), 8); }

  int thickness = 0;  // pixels
  std::vector<LineGL*> edges;  // owned
  std::array<float, 8> corners{-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
};

// A rectangle divided into equal parts by division lines.
class GridGL : public SquareGL {
 public:
  GridGL(ImagePanelGL* owner, wxGLContext* context);
  ~GridGL() override;

  int horizontalDivisions = 3;
  int verticalDivisions = 3;
  std::vector<LineGL*> horizontalLines;  // owned
  std::vector<LineGL*> verticalLines;  // owned
};

// A picture placed in the view; four corner handles, 10 x 10 pixels, centred on the corners of
// the displayed rectangle.
class ImageGL : public GraphicsObjectGL {
 public:
  ImageGL(ImagePanelGL* owner, wxGLContext* context);
  ~ImageGL() override;
  void InitBuffers();
  void UploadQuad() { Upload(quad.data(), 16); }

  cv::Mat image;  // 8-bit BGR
  float scale = 1.0f;  // displayed width / picture width
  wxRect rect;  // displayed rectangle, whole client pixels
  double x = 0, y = 0, width = 0, height = 0;  // displayed rectangle, client pixels
  // (x, y, u, v) per corner: top-left, top-right, bottom-right, bottom-left.
  std::array<float, 16> quad{-0.5f, -0.5f, 0.0f, 0.0f, 0.5f, -0.5f, 1.0f, 0.0f,
                             0.5f,  0.5f,  1.0f, 1.0f, -0.5f, 0.5f, 0.0f, 1.0f};
  GLuint texture = 0;
  cv::Size textureSize;  // of the picture last uploaded into texture
};

// The view's own frame, with the two bands of the recording mark and the mirror flags.
class VideoGL : public ImageGL {
 public:
  VideoGL(ImagePanelGL* owner, wxGLContext* context);
  ~VideoGL() override;

  // The stored picture becomes frame, flipped by the cv::flip code `flip` (2: not at all). The
  // caller hands over a picture nobody else writes to; it is never changed in place afterwards,
  // so paints may share it.
  void SetFrame(cv::Mat frame, int flip);
  // frame, flipped by `flip`, written into target: in place when target has its size and type.
  static void CopyFrame(const cv::Mat& frame, cv::Mat& target, int flip);
  // The mirror flags as a cv::flip code (2: none).
  int FlipCode() const { return mirrorHorizontal ? (mirrorVertical ? -1 : 1) : (mirrorVertical ? 0 : 2); }
  void InitBuffers();

  std::vector<SquareGL*> border;  // top and bottom band; owned
  bool mirrorHorizontal = false;
  bool mirrorVertical = false;
};
