#pragma once
// What a running main window holds right now, read from the numbered test video's frames under
// the same locks the window's own threads take.

class ImagePanelGL;
class MainFrame;
class Record;

namespace liveprobe {

// The number of the frame the live view last painted; -1 when it painted none.
int NumberShown(MainFrame* frame);
// The same for any view (the playback view); -1 when there is none.
int NumberShown(ImagePanelGL* view);

// The number of the newest frame in the memory ring; -1 when the ring is empty.
int NewestStored(Record* record);

}  // namespace liveprobe
