#pragma once
// What the picture view needs of its owner beyond the widget kit's needs: the drawing tool in use,
// whether this view carries the recording mark, and the language table its messages are told in.
// The main window implements it; tests implement a small frame of their own. GUI thread only.

#include "uibase/Translator.h"
#include "widgets/WidgetOwner.h"

class ImagePanelGL;

class ViewOwner : public WidgetOwner {
 public:
  // 0 grab, 1 line, 2 rectangle, 3 grid.
  virtual int ToolMode() const = 0;

  // True while a recording runs and the view is the live one.
  virtual bool ShowsRecordingMarkIn(const ImagePanelGL* view) const = 0;

  // The table the view's messages are read from; English for an owner that has none.
  virtual const Translator& Texts() const { return EnglishOnly(); }

 protected:
  ~ViewOwner() = default;
};
