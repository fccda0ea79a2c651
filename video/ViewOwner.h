#pragma once
// What the picture view needs of its owner beyond the widget kit's needs: the drawing tool in use
// and whether this view carries the recording mark. The main window implements it; tests
// implement a small frame of their own. GUI thread only.

#include "widgets/WidgetOwner.h"

class ImagePanelGL;

class ViewOwner : public WidgetOwner {
 public:
  // 0 grab, 1 line, 2 rectangle, 3 grid.
  virtual int ToolMode() const = 0;

  // True while a recording runs and the view is the live one.
  virtual bool ShowsRecordingMarkIn(const ImagePanelGL* view) const = 0;

 protected:
  ~ViewOwner() = default;
};
