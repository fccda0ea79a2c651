// The drawing tools' side of the view: lines, rectangles and grids made from a click, their
// vertices re-computed as their handles move, and their settings panels. Until the tools are
// built, a click with a drawing tool makes nothing and there are no panels.

#include <epoxy/gl.h>

#include "video/ImagePanel.h"

void ImagePanelGL::BuildToolPanels() {}
void ImagePanelGL::ShowToolPanel() {}
void ImagePanelGL::CreateLine(wxPoint) {}
void ImagePanelGL::CreateSquare(wxPoint) {}
void ImagePanelGL::CreateGrid(wxPoint) {}
void ImagePanelGL::UpdateLineVertices(LineGL*) {}
void ImagePanelGL::UpdateSquareVertices(SquareGL*) {}
void ImagePanelGL::UpdateGridVertices(GridGL*) {}
void ImagePanelGL::DragSquareCorner(SquareGL*) {}
void ImagePanelGL::DragGridCorner(GridGL*) {}
