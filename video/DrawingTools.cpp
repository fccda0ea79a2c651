// The drawing tools' side of the view: lines, rectangles and grids made from a click, their
// vertices re-computed as their handles move, and their settings panels. The arithmetic is in
// OverlayGeometry; this file moves it between handles, vertex buffers and panels.

#include <epoxy/gl.h>

#include "video/ImagePanel.h"
#include "video/ViewOwner.h"

#include "uibase/UiDefinitions.h"
#include "widgets/ColourPicker.h"
#include "widgets/OrvikDragSpinCtrl.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

const wxColour kPanelBackground(25, 25, 25, 255);
const wxColour kInitialColour(255, 0, 0, 255);
// Used both for new rectangles and grids and as the starting value of the thickness fields, so a
// fresh object and its panel agree.
constexpr int kInitialThickness = 2;  // pixels
constexpr int kMaxThickness = 100;    // pixels
constexpr int kMaxDivisions = 100;

overlay::Handle ToHandle(const wxRect& r) { return {r.x, r.y, r.width, r.height}; }
wxRect ToRect(const overlay::Handle& h) { return wxRect(h.x, h.y, h.width, h.height); }

// Objects keep each channel as a float from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2. Alpha
// is dropped on the way, and ToButtonColour brings back three channels only.
Vector3 ToObjectColour(const wxColour& c) { return Vector3(c.Red() / 255.0f, c.Green() / 255.0f, c.Blue() / 255.0f); }
wxColour ToButtonColour(const Vector3& c) { return wxColour(int(c.x * 255), int(c.y * 255), int(c.z * 255)); }

// Reads one handle per corner without checking, so the square must already have its four handles.
// UpdateSquareVertices and UpdateGridVertices test for that first; CreateGrid assigns the handles
// before it calls RebuildGrid.
overlay::Corners CornerCentres(const SquareGL* square) {
  overlay::Corners corners;
  for (std::size_t i = 0; i < corners.size(); ++i) corners[i] = overlay::Centre(ToHandle(square->handles[i]));
  return corners;
}

}  // namespace

// Must succeed before any buffer upload. False means there is no usable context yet; the callers
// then skip the upload and keep the vertices they have computed in the object.
bool ImagePanelGL::MakeCurrent() {
  if (!context || !glReady) return false;
  SetCurrent(*context);
  return true;
}

// ---- Geometry ----

void ImagePanelGL::SetLineQuad(LineGL* line, overlay::Point a, overlay::Point b) {
  // The band is widened by line->thickness and scaled by the present client size, so the thickness
  // has to be set before this call, and a quad computed for one view size does not fit another.
  const overlay::NdcQuad quad = overlay::ToNdc(overlay::LineBand(a, b, line->thickness), ClientSizeOf());
  std::copy(quad.begin(), quad.end(), line->quad.begin());
  if (line->buffersReady && MakeCurrent()) line->UploadQuad();
}

void ImagePanelGL::UpdateLineVertices(LineGL* line) {
  if (line->handles.size() < 2) return;
  SetLineQuad(line, overlay::Centre(ToHandle(line->handles[0])), overlay::Centre(ToHandle(line->handles[1])));
}

void ImagePanelGL::UpdateSquareVertices(SquareGL* square) {
  if (square->handles.size() < 4) return;
  const overlay::Corners corners = CornerCentres(square);
  const overlay::NdcQuad ndc = overlay::ToNdc(corners, ClientSizeOf());
  std::copy(ndc.begin(), ndc.end(), square->corners.begin());
  // Edge j joins corner j to the next one, and the modulo closes the loop: edge 3 runs from corner
  // 3 back to corner 0.
  for (std::size_t j = 0; j < square->edges.size(); ++j) {
    LineGL* edge = square->edges[j];
    // Copied before SetLineQuad, which reads the edge's own thickness; the other way round the
    // edge would be drawn with its previous width.
    edge->thickness = square->thickness;
    edge->handles[0] = square->handles[j];
    edge->handles[1] = square->handles[(j + 1) % 4];
    SetLineQuad(edge, corners[j], corners[(j + 1) % 4]);
  }
  if (square->buffersReady && MakeCurrent()) square->UploadCorners();
}

// Moves the lines that exist and creates none. Handles are written by index, so each line must
// already have two of them. When the number of lines and of segments differ, the shorter list sets
// the limit.
void ImagePanelGL::PlaceDivisionLines(GridGL* grid) {
  const overlay::Corners corners = CornerCentres(grid);
  const auto place = [this](const std::vector<LineGL*>& lines, const std::vector<overlay::Segment>& segments) {
    for (std::size_t i = 0; i < lines.size() && i < segments.size(); ++i) {
      LineGL* line = lines[i];
      line->handles[0] = ToRect(overlay::HandleCentredOn(segments[i].a, overlay::kLineHandleSize));
      line->handles[1] = ToRect(overlay::HandleCentredOn(segments[i].b, overlay::kLineHandleSize));
      SetLineQuad(line, segments[i].a, segments[i].b);
    }
  };
  place(grid->horizontalLines, overlay::HorizontalSet(corners, grid->horizontalDivisions));
  place(grid->verticalLines, overlay::VerticalSet(corners, grid->verticalDivisions));
}

// Enough while corners move, because the number of division lines stays the same. A changed
// division count needs RebuildGrid.
void ImagePanelGL::UpdateGridVertices(GridGL* grid) {
  if (grid->handles.size() < 4) return;
  UpdateSquareVertices(grid);
  PlaceDivisionLines(grid);
}

// Squares up the corners around the one being dragged. Returns false, with nothing moved, when
// there are fewer than four handles or no corner is held, so the callers can skip recomputing the
// vertices.
bool ImagePanelGL::KeepRightAngles(SquareGL* square) {
  if (square->handles.size() < 4 || !dragHandle) return false;
  // Known by where it sits in the list: coinciding corners must not be mistaken for it.
  const std::ptrdiff_t dragged = dragHandle - square->handles.data();
  if (dragged < 0 || dragged > 3) return false;
  std::array<overlay::Handle, 4> handles;
  for (std::size_t i = 0; i < 4; ++i) handles[i] = ToHandle(square->handles[i]);
  overlay::KeepRightAngles(handles, int(dragged));
  // Written back into the same elements, without resizing the list, because dragHandle points into
  // it and must stay valid for the rest of the drag.
  for (std::size_t i = 0; i < 4; ++i) square->handles[i] = ToRect(handles[i]);
  return true;
}

void ImagePanelGL::DragSquareCorner(SquareGL* square) {
  if (KeepRightAngles(square)) UpdateSquareVertices(square);
}

void ImagePanelGL::DragGridCorner(GridGL* grid) {
  if (KeepRightAngles(grid)) UpdateGridVertices(grid);
}

// Works on the selected grid only, so a caller has to select the grid first. The division lines
// are deleted and made anew each time, which is how a changed count takes effect. The repaint is
// requested even when no grid is selected.
void ImagePanelGL::RebuildGrid() {
  if (selected && selected->type == GraphicsObjectGL::kGrid) {
    auto* grid = static_cast<GridGL*>(selected);
    // Before the panels are built the grid keeps its own values; afterwards the panel's fields
    // win, for a newly created grid too.
    if (gridPanel) {
      grid->thickness = int(gridThickness->GetValue());
      grid->horizontalDivisions = int(gridHorizontal->GetValue());
      grid->verticalDivisions = int(gridVertical->GetValue());
      grid->colour = ToObjectColour(gridColour->GetColour());
    }
    UpdateSquareVertices(grid);
    for (LineGL* line : grid->horizontalLines) delete line;
    for (LineGL* line : grid->verticalLines) delete line;
    grid->horizontalLines.clear();
    grid->verticalLines.clear();
    // n divisions need n - 1 lines between the outer edges: 3 gives i = 1 and 2, so two lines,
    // while 0 and 1 both give none.
    for (int i = 1; i < grid->horizontalDivisions; ++i) grid->horizontalLines.push_back(new LineGL(this, context));
    for (int i = 1; i < grid->verticalDivisions; ++i) grid->verticalLines.push_back(new LineGL(this, context));
    // The new lines need their thickness before PlaceDivisionLines, which computes their quads
    // from it.
    for (LineGL* line : grid->horizontalLines) line->thickness = grid->thickness;
    for (LineGL* line : grid->verticalLines) line->thickness = grid->thickness;
    PlaceDivisionLines(grid);
  }
  Refresh();
}

// ---- Creation ----

void ImagePanelGL::CreateLine(wxPoint point) {
  if (!glReady) return;
  auto* line = new LineGL(this, context);
  // The line panel's current colour carries over to the next line; until the panels exist there is
  // no button to ask, and the line starts red.
  line->colour = ToObjectColour(lineColour ? lineColour->GetColour() : kInitialColour);
  // Both ends under the click: the handle is centred on it.
  const wxRect end = ToRect(overlay::HandleCentredOn({double(point.x), double(point.y)}, overlay::kLineHandleSize));
  line->handles.assign(2, end);
  objects.push_back(line);
  selected = dragObject = line;
  // Taken after the handles are assigned, since growing the list could move them and leave this
  // pointer dangling. The second end follows the mouse while the first stays at the click.
  dragHandle = &line->handles[1];
  creating = true;
  UpdateLineVertices(line);
  Refresh();  // the handles of a click without a drag show on a still picture too
}

void ImagePanelGL::CreateSquare(wxPoint point) {
  if (!glReady) return;
  auto* square = new SquareGL(this, context);
  square->thickness = kInitialThickness;
  square->colour = Vector3(1.0f, 0.0f, 0.0f);
  const wxRect corner =
      ToRect(overlay::HandleCentredOn({double(point.x), double(point.y)}, overlay::kCornerHandleSize));
  square->handles.assign(4, corner);
  objects.push_back(square);
  selected = dragObject = square;
  // Corner 2 is opposite corner 0, as the edges run 0-1-2-3-0, so the drag pulls the rectangle
  // open along its diagonal.
  dragHandle = &square->handles[2];
  creating = true;
  UpdateSquareVertices(square);
  Refresh();
}

void ImagePanelGL::CreateGrid(wxPoint point) {
  if (!glReady) return;
  auto* grid = new GridGL(this, context);
  // These two values last only while there is no grid panel; once it is built, RebuildGrid below
  // replaces them with the panel's.
  grid->thickness = kInitialThickness;
  grid->colour = Vector3(1.0f, 0.0f, 0.0f);
  const wxRect corner =
      ToRect(overlay::HandleCentredOn({double(point.x), double(point.y)}, overlay::kCornerHandleSize));
  grid->handles.assign(4, corner);
  objects.push_back(grid);
  // Has to come before RebuildGrid, which finds the grid through selected.
  selected = dragObject = grid;
  dragHandle = &grid->handles[2];
  creating = true;
  RebuildGrid();
  UpdateGridVertices(grid);
}

// ---- Deleting ----

void ImagePanelGL::DeleteSelected() {
  // The video is selectable like the drawings but is not deleted here.
  if (!selected || selected == video) return;
  GraphicsObjectGL* doomed = selected;
  // The drag state points at the object and into its handles, so it is ended while the object
  // still exists.
  if (dragObject == doomed) EndDrag();
  objects.erase(std::remove(objects.begin(), objects.end(), doomed), objects.end());
  // Cleared before ShowToolPanel, which reads selected->type; with nothing selected it hides the
  // panels.
  selected = nullptr;
  delete doomed;
  ShowToolPanel();
  Refresh();
}

// ---- Settings panels ----

wxPanel* ImagePanelGL::MakeSettingsPanel() {
  // toolPanel must exist already. As the parent it also owns the new panel and destroys it with
  // itself.
  auto* panel = new wxPanel(toolPanel, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  panel->SetBackgroundColour(toolPanel->GetBackgroundColour());
  return panel;
}

void ImagePanelGL::BuildToolPanels() {
  // Builds once; a second run would make another set of panels and bind the view's events again.
  if (toolPanel) return;
  // Borderless: a frame style means nothing on a child window here. A sibling stacked above the
  // view, not its child: the GL window's buffer swaps paint over its own children, while the
  // toolkit keeps a window above it out of its area.
  toolPanel = new wxPanel(GetParent(), -1, GetPosition() + wxPoint(300, 250), wxSize(200, 200), wxBORDER_NONE,
                          "panel");
  toolPanel->SetBackgroundStyle(wxBG_STYLE_PAINT);
  toolPanel->SetBackgroundColour(kPanelBackground);
  toolPanel->Hide();
  toolSizer = new wxBoxSizer(wxVERTICAL);
  toolPanel->SetSizer(toolSizer);

  const auto label = [this](wxWindow* parent, const wxString& text) {
    auto* l = new wxStaticText(parent, -1, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    l->SetForegroundColour((*palette)[4]);
    return l;
  };
  const wxSize fieldSize(35, 20);
  const auto finish = [](wxPanel* panel, wxSizer* sizer) {
    panel->SetSizer(sizer);
    // The fitted size matters later: ShowToolPanel gives toolPanel the size of the panel it shows.
    sizer->Fit(panel);
    sizer->SetSizeHints(panel);
    panel->Hide();
  };
  // One row: thickness and colour, for lines and for rectangles.
  const auto lineRow = [&](wxPanel* panel, OrvikDragSpinCtrl*& thickness, ColourButton*& colour) {
    auto* sizer = new wxFlexGridSizer(2, 4, 0, 0);
    sizer->AddGrowableCol(1, 2);
    thickness = new OrvikDragSpinCtrl(owner, panel, -1, 1, kMaxThickness, kInitialThickness, wxDefaultPosition,
                                      fieldSize);
    colour = new ColourButton(panel, kInitialColour);
    sizer->Add(label(panel, "Line thickness: "), 0, wxLEFT | wxTOP, 10);
    sizer->Add(thickness, 0, wxALL, 10);
    sizer->Add(label(panel, "Colour: "), 0, wxLEFT | wxTOP, 10);
    sizer->Add(colour, 0, wxALL, 10);
    finish(panel, sizer);
  };

  linePanel = MakeSettingsPanel();
  lineRow(linePanel, lineThickness, lineColour);
  // Command events travel up from the controls to their parent, so binding on the panel catches
  // both the colour button and the thickness field.
  linePanel->Bind(wxEVT_BUTTON, &ImagePanelGL::OnLineColourChanged, this);
  linePanel->Bind(wxEVT_TEXT, &ImagePanelGL::OnLineColourChanged, this);

  squarePanel = MakeSettingsPanel();
  lineRow(squarePanel, squareThickness, squareColour);
  squarePanel->Bind(wxEVT_TEXT, &ImagePanelGL::OnSquareColourChanged, this);
  squarePanel->Bind(wxEVT_BUTTON, &ImagePanelGL::OnSquareColourChanged, this);

  gridPanel = MakeSettingsPanel();
  // With three arguments the first is the column count, not the rows: label and field side by
  // side, with a row added for each setting.
  auto* sizer = new wxFlexGridSizer(2, 0, 0);
  sizer->AddGrowableCol(1, 2);
  const auto numberRow = [&](const wxString& text, int minimum, int maximum, int initial) {
    auto* field = new OrvikDragSpinCtrl(owner, gridPanel, -1, minimum, maximum, initial, wxDefaultPosition, fieldSize);
    sizer->Add(label(gridPanel, text), 0, wxLEFT | wxTOP, 10);
    sizer->Add(field, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    return field;
  };
  gridThickness = numberRow("Line thickness: ", 1, kMaxThickness, kInitialThickness);
  gridHorizontal = numberRow("Horizontal divisions: ", 0, kMaxDivisions, 3);
  gridVertical = numberRow("Vertical divisions: ", 0, kMaxDivisions, 3);
  gridColour = new ColourButton(gridPanel, kInitialColour);
  sizer->Add(label(gridPanel, "Colour: "), 0, wxLEFT | wxTOP, 10);
  sizer->Add(gridColour, 0, wxALL, 10);
  finish(gridPanel, sizer);
  gridPanel->Bind(wxEVT_TEXT, &ImagePanelGL::OnGridSettingChanged, this);
  gridPanel->Bind(wxEVT_BUTTON, &ImagePanelGL::OnGridSettingChanged, this);

  // The panel follows the view's top-left corner and goes when the view is hidden.
  Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
    toolPanel->Move(GetPosition());
    // Skipping lets the event go on to the view's other handlers, which would otherwise miss it.
    event.Skip();
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    toolPanel->Move(GetPosition());
    event.Skip();
  });
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    ShowToolPanel();
    event.Skip();
  });

  // A selection made before the panels existed gets its panel now.
  ShowToolPanel();
}

// Makes the panels match the selection: the fields are loaded from the selected object and its
// panel alone is shown. Does nothing until BuildToolPanels has run.
void ImagePanelGL::ShowToolPanel() {
  if (!toolPanel) return;
  // All are hidden first, so a switch from a line to a grid leaves one panel visible, and an empty
  // selection, a hidden view or the video leaves none.
  linePanel->Hide();
  toolPanel->Hide();
  squarePanel->Hide();
  gridPanel->Hide();
  const auto show = [this](wxPanel* panel) {
    toolPanel->SetSize(panel->GetSize());
    toolPanel->Show();
    // The panel is a sibling of the view and has to be on top of it to be seen.
    toolPanel->Raise();
    panel->Show();
  };
  if (selected && IsShown()) {
    switch (selected->type) {
      case GraphicsObjectGL::kLine: {
        auto* line = static_cast<LineGL*>(selected);
        lineThickness->SetValue(line->thickness);
        show(linePanel);
        lineColour->SetColour(ToButtonColour(line->colour));
        break;
      }
      case GraphicsObjectGL::kRectangle: {
        auto* square = static_cast<SquareGL*>(selected);
        squareThickness->SetValue(square->thickness);
        show(squarePanel);
        squareColour->SetColour(ToButtonColour(square->colour));
        break;
      }
      case GraphicsObjectGL::kGrid: {
        auto* grid = static_cast<GridGL*>(selected);
        gridThickness->SetValue(grid->thickness);
        gridHorizontal->SetValue(grid->horizontalDivisions);
        gridVertical->SetValue(grid->verticalDivisions);
        show(gridPanel);
        gridColour->SetColour(ToButtonColour(grid->colour));
        break;
      }
      default:
        break;
    }
  }
  toolPanel->Move(GetPosition());
  toolPanel->Layout();
  Layout();
}

// Every change shows at once, also over a still picture.
void ImagePanelGL::OnLineColourChanged(wxCommandEvent&) {
  // The type test guards the cast below, as the event may come when the selection is no line.
  // Thickness and colour are both read again, whichever of them changed.
  if (!selected || selected->type != GraphicsObjectGL::kLine) return;
  auto* line = static_cast<LineGL*>(selected);
  line->thickness = int(lineThickness->GetValue());
  line->colour = ToObjectColour(lineColour->GetColour());
  UpdateLineVertices(line);
  Refresh();
}

void ImagePanelGL::OnSquareColourChanged(wxCommandEvent&) {
  // A grid is a SquareGL too but has its own type, so it is turned away here and handled by
  // OnGridSettingChanged.
  if (!selected || selected->type != GraphicsObjectGL::kRectangle) return;
  auto* square = static_cast<SquareGL*>(selected);
  square->thickness = int(squareThickness->GetValue());
  square->colour = ToObjectColour(squareColour->GetColour());
  // Also passes the new thickness on to the four edges.
  UpdateSquareVertices(square);
  Refresh();
}

// Any grid setting goes through a full rebuild, since the division counts may have changed;
// RebuildGrid checks the selection itself.
void ImagePanelGL::OnGridSettingChanged(wxCommandEvent&) { RebuildGrid(); }
