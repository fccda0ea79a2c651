// Opening a recording before the playback area exists: says so instead.

#include "mainwindow/MainFrame.h"

#include "app/WxText.h"

#include <wx/log.h>

void MainFrame::OpenVideo(const std::string& path) {
  wxLogMessage("Playback is not available yet: %s", ToWx(path));
}
