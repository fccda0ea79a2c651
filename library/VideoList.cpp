/*
 * Fills and drives the column of recordings. AddVideo turns the owner's last painted frame into a
 * thumbnail, builds a Video panel, registers it with the server when there is one and puts it
 * under the QR button; RemoveVideo takes it out of the same three places. The sizer, the videos
 * vector and the server's list therefore have to change together, and FitList has to follow so
 * that the scroll range matches. Collapsing hides the list and pins a new width, but keeps the
 * panels. Copies into collections run on the copier's thread and report back through CallAfter.
 */
#include "library/VideoList.h"

#include "uibase/Images.h"
#include "uibase/Tell.h"
#include "uibase/WxText.h"
#include "library/OrvikServer.h"
#include "library/VideoListOwner.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikQR.h"

#include <qrcodegen.hpp>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/utils.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

const wxColour kListBackground(20, 20, 20);
const wxColour kSelected(20, 20, 55);
constexpr int kStripWidth = 25;
constexpr int kThumbWidth = 138, kThumbHeight = 80;

// The tint is applied before scaling, because smooth scaling blends neighbouring pixels into
// shades the asset itself does not contain. An image that failed to load is returned as it is, so
// callers have to cope with an invalid one.
wxImage TintedAsset(const char* name, const wxColour& colour, int side) {
  wxImage image = LoadAsset(name, wxBITMAP_TYPE_ANY);
  if (!image.IsOk()) return image;
  ReplaceWhite(image, colour);
  image.Rescale(side, side, wxIMAGE_QUALITY_HIGH);
  return image;
}

// The painted frame (8-bit BGR) as the 138 x 80 RGB thumbnail, NoInput.png when there is none.
// Only the pixels that nearest-neighbour scaling keeps are read and swapped (the same picks as
// the toolkit's normal-quality rescale), so a full-size frame costs no more than a small one.
wxImage ThumbnailImage(const cv::Mat& frame) {
  // The loop below reads three bytes a pixel, so a frame of any other format takes the same path
  // as an empty one.
  if (frame.empty() || frame.type() != CV_8UC3) {
    wxImage none = LoadAsset("NoInput.png");
    // Without the asset a black image of the right size stands in, so the rescale and the caller
    // still get a valid image.
    if (!none.IsOk()) none = wxImage(kThumbWidth, kThumbHeight);
    none.Rescale(kThumbWidth, kThumbHeight, wxIMAGE_QUALITY_NORMAL);
    return none;
  }
  // False leaves the pixels uncleared; the loop writes each of them.
  wxImage image(kThumbWidth, kThumbHeight, false);
  unsigned char* out = image.GetData();
  // Steps are 16.16 fixed point. A 1920 wide frame gives 125829120 / 138 = 911805, about 13.9
  // columns a step, so the picks are columns 0, 13, 27 and so on up to 1906. Rounding down keeps
  // the last pick inside the frame.
  const unsigned long xDelta = (static_cast<unsigned long>(frame.cols) << 16) / kThumbWidth;
  const unsigned long yDelta = (static_cast<unsigned long>(frame.rows) << 16) / kThumbHeight;
  unsigned long y = 0;
  for (int j = 0; j < kThumbHeight; ++j, y += yDelta) {
    // ptr finds the row by the matrix's own step, so a frame with padded rows is read correctly.
    const unsigned char* row = frame.ptr<unsigned char>(static_cast<int>(y >> 16));
    unsigned long x = 0;
    for (int i = 0; i < kThumbWidth; ++i, x += xDelta, out += 3) {
      const unsigned char* in = row + (x >> 16) * 3;
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return image;
}

}  // namespace

// Server, owner and palette are borrowed pointers taken once here, so what they point to has to
// outlive the panel. The server may be null, which each use checks.
VideoList::VideoList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     VideoListOwner* listOwner)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      server(listOwner->VideoServer()),
      owner(listOwner),
      fullSize(size),
      collapsedSize(kStripWidth, size.GetHeight()),
      palette(&listOwner->Widgets()->Palette()) {
  SetBackgroundColour(parent->GetBackgroundColour());

  list = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(size.GetWidth() - kStripWidth, -1),
                              wxFULL_REPAINT_ON_RESIZE, "panel");
  list->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  list->SetScrollRate(5, 5);
  list->SetBackgroundColour(kListBackground);
  list->Bind(wxEVT_LEFT_DOWN, &VideoList::OnLeftDown, this);

  strip = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(kStripWidth, -1), wxBORDER_NONE, "panel");
  strip->SetBackgroundColour((*palette)[0]);

  mainSizer = new wxBoxSizer(wxHORIZONTAL);
  mainSizer->Add(list, 0, wxEXPAND, 0);
  mainSizer->Add(strip, 0, wxEXPAND, 0);

  qrButton = new OrvikIconButton(owner->Widgets(), list, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 TintedAsset("QRButton.png", (*palette)[2], 25));
  // The button's command event climbs from the list to this panel, so it is bound here and told
  // apart by the button's id.
  Bind(wxEVT_BUTTON, &VideoList::OnQRClicked, this, qrButton->GetId());
  listSizer = new wxBoxSizer(wxVERTICAL);
  listSizer->Add(qrButton, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  list->SetSizer(listSizer);
  list->Layout();

  minimizeButton = new wxStaticBitmap(strip, wxID_ANY, ArrowBitmap(false), wxDefaultPosition, wxDefaultSize, 0,
                                      "staticBitmap");
  minimizeButton->Bind(wxEVT_LEFT_DOWN, &VideoList::OnMinimizeClicked, this);
  stripSizer = new wxBoxSizer(wxVERTICAL);
  // Equal stretch above and below keeps the arrow at mid-height whatever the panel's height.
  stripSizer->AddStretchSpacer(1);
  stripSizer->Add(minimizeButton, 0, 0, 0);
  stripSizer->AddStretchSpacer(1);

  strip->SetSizer(stripSizer);
  SetSizer(mainSizer);
  Layout();

  // Made once, from the address the server has now. Without a server the text is empty and the
  // bitmap invalid, and OnQRClicked then passes an empty address together with the message text.
  qrBitmap = CreateQRBitmap(server ? server->url : std::string(), 8);
}

VideoList::~VideoList() = default;  // the copier cancels and joins running copies

wxBitmap VideoList::ArrowBitmap(bool turned) const {
  wxImage arrow = TintedAsset("MinimizeButton.png", (*palette)[2], 22);
  // A blank bitmap of the same size keeps the arrow's place in the strip, so the column can still
  // be collapsed by a click there.
  if (!arrow.IsOk()) return wxBitmap(22, 22);
  if (turned) arrow = arrow.Rotate180();
  return wxBitmap(arrow);
}

void VideoList::FitList() {
  listSizer->Layout();
  // The scrolled window scrolls over its virtual size, so this has to run after each insertion or
  // removal; otherwise new rows could not be reached or empty space would remain.
  list->SetVirtualSize(listSizer->GetMinSize());
}

void VideoList::AddVideo(const fs::path& file) {
  // Already at the thumbnail's size, so no full-size bitmap is made on the GUI thread.
  const wxImage image = ThumbnailImage(owner->CopyShownFrame());
  auto* video = new Video(list, wxBitmap(image), file.parent_path().string(), file.filename().string(), owner,
                          this);
  if (server) server->AddVideo(video, video->folder, video->fileName);
  // Item 0 is the QR button, so index 1 is the top of the list. After adding A, B and C the sizer
  // holds button, C, B, A, while videos holds A, B, C.
  listSizer->Insert(1, video, 0, wxTOP, 5);
  videos.push_back(video);
  FitList();
}

void VideoList::RemoveVideo(Video* video) {
  if (!video) return;
  // Detach takes the panel out of the layout without destroying the window, which stays a child of
  // the list until the scheduled destruction; that is why it is hidden too.
  listSizer->Detach(video);
  videos.erase(std::remove(videos.begin(), videos.end(), video), videos.end());
  video->Hide();
  // The panel's own handler is still running: destroy it once that has returned.
  wxTheApp->ScheduleForDestruction(video);
  FitList();
  if (server) server->RemoveVideo(video);
}

void VideoList::OnLeftDown(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  // Each row gets a colour in the same pass, so an earlier highlight is cleared, and a point
  // outside all rows leaves none selected.
  for (Video* video : videos) video->SetBackgroundColour(video->GetRect().Contains(at) ? kSelected : kListBackground);
  list->Refresh();
  event.Skip();
}

void VideoList::OnMinimizeClicked(wxMouseEvent&) {
  // The flag keeps the old state until the last line. On the first click it is false: the
  // collapsed size is chosen, the list is hidden, the arrow is turned, and only then does it
  // become true.
  const wxSize size = minimized ? fullSize : collapsedSize;
  list->Show(minimized);
  mainSizer->Layout();
  SetSize(size);
  // Equal minimum and maximum pin the width, so the owner's row layout, run afterwards, can
  // neither stretch nor squeeze the column.
  SetMinSize(size);
  SetMaxSize(size);
  minimizeButton->SetBitmap(ArrowBitmap(!minimized));
  owner->LayOutListRow();
  minimized = !minimized;
}

void VideoList::OnQRClicked(wxCommandEvent&) {
  auto* popup = new OrvikQR(owner->Widgets(), list, wxID_ANY, wxGetMousePosition(), wxSize(300, 300));
  popup->SetContent(qrBitmap, server ? server->url : std::string(),
                    tell::Text(owner->Texts(), {"messages", "videolist", "noaddress"},
                               "Cannot host Video server: no internet connection."));
  popup->Popup();
}

wxBitmap VideoList::CreateQRBitmap(const std::string& text, int k) {
  if (text.empty()) return wxBitmap();
  // At least one pixel a module, since zero or less would give an image without area.
  k = std::max(1, k);
  try {
    const auto code = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int n = code.getSize();
    // A 25-module code at 8 pixels a module becomes 200 x 200 pixels.
    wxImage image(k * n, k * n, false);
    image.InitAlpha();
    // Fully opaque, so the white modules stay white on the dark background.
    std::fill_n(image.GetAlpha(), std::size_t(k * n) * std::size_t(k * n), static_cast<unsigned char>(255));
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const unsigned char v = code.getModule(x, y) ? 0 : 255;
        image.SetRGB(wxRect(k * x, k * y, k, k), v, v, v);
      }
    return wxBitmap(image);
  } catch (const qrcodegen::data_too_long&) {
    return wxBitmap();
  }
}

void VideoList::CopyToCollection(const fs::path& source, const fs::path& collection) {
  // An empty error text means the copy succeeded, and nothing is shown.
  copier.Start(source, collection, [this](const std::string& error) {
    // Queued to the GUI thread; a list destroyed first joined this thread and dropped the call.
    if (!error.empty())
      CallAfter([this, error] {
        tell::Error(owner->Texts(), {"messages", "videolist", "notcopied"}, "error: {reason}", {{"reason", error}});
      });
  });
}
