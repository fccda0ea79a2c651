/*
 * Shows one recording as a panel with a thumbnail and a shortened name, and turns clicks and menu
 * choices into calls on the list and its owner. Opening goes to the owner; selecting, removing and
 * copying go to the list. BuildMenu fills menuCollections, and OnMenuAddToCollection looks the
 * chosen id up in it. The new-collection window and the locate thread can outlast the panel, so
 * they hold copies instead of the panel itself.
 */
#include <wx/stattext.h>  // before the kit's generic label, which hides it otherwise

#include "uibase/Images.h"
#include "uibase/OwnedWindow.h"
#include "uibase/Tell.h"
#include "uibase/WxText.h"
#include "library/VideoList.h"
#include "library/VideoListOwner.h"
#include "platform/Shell.h"
#include "platform/ThreadName.h"
#include "widgets/OrvikStatic.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kNameMargin = 3;  // pixels kept free at either side of a name
// Four, two and two digits with three hyphens make 11.
constexpr std::size_t kDateLength = 11;  // "%Y-%m-%d-", the start of a recording's name

// A name wider than the row loses its start, the date, so the time and the extension stay; where
// even the rest is too wide, its middle goes too. The tip shows the name whole.
wxString ShortName(const wxString& name, const wxDC& dc, int room) {
  const wxString shortened = wxControl::Ellipsize(name, dc, wxELLIPSIZE_START, room, wxELLIPSIZE_FLAGS_NONE);
  const wxString rest = name.length() > kDateLength ? name.Mid(kDateLength) : name;
  // True while the cut stayed within the date; otherwise the time or extension was hit, and the
  // name is cut again from rest.
  if (shortened.EndsWith(rest)) return shortened;
  const wxString dots = "...";
  // The dots' width comes off the room first, so dots and text together still fit.
  return dots + wxControl::Ellipsize(rest, dc, wxELLIPSIZE_MIDDLE, room - dc.GetTextExtent(dots).x,
                                     wxELLIPSIZE_FLAGS_NONE);
}

}  // namespace

Video::Video(wxWindow* parent, const wxBitmap& picture, std::string fileFolder, std::string name,
             VideoListOwner* listOwner, VideoList* list)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(146, 110), wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      folder(std::move(fileFolder)),
      fileName(std::move(name)),
      owner(listOwner),
      videoList(list) {
  SetMinSize(wxSize(146, 110));
  wxImage image = picture.ConvertToImage();
  image.Rescale(138, 80, wxIMAGE_QUALITY_NORMAL);
  thumbnail = wxBitmap(image);

  thumbnailCtrl = new OrvikStaticBitmap(owner->Widgets(), this, wxID_ANY, thumbnail, wxDefaultPosition, wxSize(138, 80));
  // The parameter name was moved from in the initialiser list, so the text must come from the
  // member.
  nameLabel = new wxStaticText(this, wxID_ANY, ToWx(this->fileName), wxDefaultPosition, wxDefaultSize, 0,
                               "staticText");
  const int nameRoom = 146 - 2 * kNameMargin;
  if (nameLabel->GetTextExtent(nameLabel->GetLabel()).x > nameRoom) {
    wxClientDC dc(nameLabel);
    // Widths must be measured in the label's font, or the cut would not match the 140 pixels of
    // room.
    dc.SetFont(nameLabel->GetFont());
    nameLabel->SetLabel(ShortName(ToWx(this->fileName), dc, nameRoom));
    nameLabel->SetToolTip(ToWx(this->fileName));
  }
  nameLabel->SetForegroundColour(owner->Widgets()->Palette()[4]);
  owner->Widgets()->RegisterThemedWindow(nameLabel);

  sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(thumbnailCtrl, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);
  sizer->Add(nameLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, 5);
  SetSizer(sizer);
  sizer->Fit(this);
  Layout();

  Bind(wxEVT_LEFT_DCLICK, &Video::OnDoubleClick, this);
  // wxWidgets does not pass mouse events up to the parent, so the thumbnail needs its own binding.
  // Context menu events do travel up, so one binding on the panel covers the children.
  thumbnailCtrl->Bind(wxEVT_LEFT_DCLICK, &Video::OnDoubleClick, this);
  Bind(wxEVT_CONTEXT_MENU, &Video::OnContextMenu, this);
  Bind(wxEVT_MENU, &Video::OnMenuOpen, this, kOpen);
  Bind(wxEVT_MENU, &Video::OnMenuLocate, this, kLocate);
  Bind(wxEVT_MENU, &Video::OnMenuDelete, this, kDelete);
  Bind(wxEVT_MENU, &Video::OnMenuNewCollection, this, kNewCollection);
  Bind(wxEVT_MENU, &Video::OnMenuAddToCollection, this, kFirstCollectionId,
       kFirstCollectionId + kMaxCollections - 1);

  // A press anywhere on the panel selects it, as a press on the list's free area does.
  for (wxWindow* w : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(thumbnailCtrl),
                      static_cast<wxWindow*>(nameLabel)}) {
    // Each control reports positions from its own corner, so a copy is moved into the parent's
    // coordinates: a press at 10,10 on a thumbnail at 4,5 in a panel at 0,110 becomes 14,125. The
    // original stays unchanged, and Skip lets default handling go on.
    w->Bind(wxEVT_LEFT_DOWN, [this, w](wxMouseEvent& event) {
      wxMouseEvent inList(event);
      inList.SetPosition(GetParent()->ScreenToClient(w->ClientToScreen(event.GetPosition())));
      this->videoList->OnLeftDown(inList);
      event.Skip();
    });
  }
  Refresh();
}

// The child windows and the sizer are freed by wxWidgets, through the parent link and SetSizer.
Video::~Video() = default;

// A file that is gone or cannot be examined is handed to the list for removal instead. The
// error_code overload returns false on failure rather than throwing.
void Video::Open() {
  std::error_code ec;
  if (fs::is_regular_file(FullPath(), ec))
    owner->OpenVideo(FullPath().string());
  else
    videoList->RemoveVideo(this);
}

void Video::OnDoubleClick(wxMouseEvent&) { Open(); }
void Video::OnMenuOpen(wxCommandEvent&) { Open(); }

// The caller owns the returned menu; the submenu belongs to it once appended. menuCollections is
// refilled at each call, so its ids match the menu last built.
wxMenu* Video::BuildMenu() {
  auto text = [this](const char* key, const char* english) {
    return ToWx(owner->Texts().Translate({"videolist", key}, english));
  };
  auto* submenu = new wxMenu;
  menuCollections = collections::List(collections::Folder(owner->ProgramFolder()), kFirstCollectionId);
  if (menuCollections.size() > std::size_t(kMaxCollections)) menuCollections.resize(kMaxCollections);
  for (const auto& entry : menuCollections) {
    // The label is shown as it is: "&" would otherwise mark a mnemonic.
    wxString label = ToWx(entry.label);
    label.Replace("&", "&&");
    submenu->Append(entry.id, label);
  }
  submenu->Append(kNewCollection, text("newcollection", "New collection"));

  auto* menu = new wxMenu;
  menu->Append(kOpen, text("open", "Open"));
  menu->AppendSeparator();
  menu->AppendSubMenu(submenu, text("addtocollection", "Add to collection"))->SetId(kAddToCollection);
  menu->Append(kLocate, text("locate", "Locate file in explorer"));
  menu->AppendSeparator();
  menu->Append(kDelete, text("delete", "Delete"));
  return menu;
}

void Video::OnContextMenu(wxContextMenuEvent& event) {
  wxMenu* menu = BuildMenu();
  wxPoint at = event.GetPosition();
  // The default position means no mouse point, as from the keyboard, and is passed on; a real one
  // is in screen coordinates, while PopupMenu takes client ones.
  at = at == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(at);
  PopupMenu(menu, at);
  // PopupMenu returns after the menu closes and does not take ownership.
  delete menu;
}

void Video::OnMenuAddToCollection(wxCommandEvent& event) {
  for (const auto& entry : menuCollections)
    if (entry.id == event.GetId()) {
      videoList->CopyToCollection(FullPath(), entry.path);
      return;
    }
}

void Video::OnMenuNewCollection(wxCommandEvent&) {
  // The window outlives this panel if need be: it holds only the main window. Its keys stay in
  // it, so a space typed into the name never reaches the main window's keys.
  auto* window = new wxFrame(owner->Widgets()->OwnerWindow(), wxID_ANY,
                             ToWx(owner->Texts().Translate({"videolist", "createtitle"}, "Create new collection")),
                             wxDefaultPosition, wxSize(300, 100), wxDEFAULT_FRAME_STYLE | owned::kFrameStyle, "frame");
  auto* field = new wxTextCtrl(window, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "text");
  auto* button = new wxButton(window, wxID_ANY, ToWx(owner->Texts().Translate({"videolist", "add"}, "Add")),
                              wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(field, 1, wxALIGN_TOP, 0);
  row->Add(button, 1, wxALIGN_TOP, 0);
  window->SetSizer(row);
  const fs::path collectionsFolder = collections::Folder(owner->ProgramFolder());
  // Does not capture this, since the panel may be gone by the click. Close only schedules the
  // frame's destruction, so the button and this lambda live until the handler returns.
  button->Bind(wxEVT_BUTTON, [owner = owner, window, field, collectionsFolder](wxCommandEvent&) {
    const std::string name = ToUtf8(field->GetValue());
    const std::string error = collections::Create(collectionsFolder, name);
    if (error.empty()) {
      window->Close();
      return;
    }
    // The window stays open for another name.
    if (!collections::IsValidName(name))
      tell::Error(owner->Texts(), {"videolist", "badname"}, collections::kBadName);
    else
      tell::Error(owner->Texts(), {"messages", "videolist", "notcreated"}, "{reason}", {{"reason", error}});
  });
  owned::Show(window, owner->Widgets()->OwnerWindow());
}

void Video::OnMenuLocate(wxCommandEvent&) {
  // The path is copied on the GUI thread before the new thread starts, so the detached thread
  // never touches the panel. Nothing waits for it.
  std::thread([file = FullPath()] {
    threads::NameThisThread("locate");
    shell::LocateFile(file);
  }).detach();
}

void Video::OnMenuDelete(wxCommandEvent&) {
  std::error_code ec;
  if (fs::exists(FullPath(), ec)) videoList->RemoveVideo(this);
}
