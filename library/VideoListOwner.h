#pragma once
// What the recordings list needs of the main window: opening a recording, the server that
// publishes the list, the live view's painted frame for thumbnails, the program's folder for
// collections, the language table, and the row it sits in. GUI thread only.

#include "uibase/Translator.h"
#include "widgets/WidgetOwner.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

class OrvikServer;

class VideoListOwner {
 public:
  // The owner of the list's widgets (palette, re-theming, the main window).
  virtual WidgetOwner* Widgets() = 0;
  // Opens the file in the playback area.
  virtual void OpenVideo(const std::string& path) = 0;
  // The server whose page lists the recordings; may be null.
  virtual OrvikServer* VideoServer() = 0;
  // A deep copy of the frame the live view painted last, taken under the view's lock; empty
  // when there is no view or it painted nothing yet.
  virtual cv::Mat CopyShownFrame() = 0;
  // The program's folder under the video folder, which holds the collections.
  virtual std::filesystem::path ProgramFolder() const = 0;
  // The language table the list's labels and messages are read from.
  virtual const Translator& Texts() const = 0;
  // Lays out the row that holds the list after it changed its width.
  virtual void LayOutListRow() = 0;

 protected:
  ~VideoListOwner() = default;
};
