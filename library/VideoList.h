#pragma once
// The column at the left of the main window that lists this run's recordings, newest on top,
// below a button that shows the server's address as a QR code. A strip at its right edge
// collapses it. Every recording listed is also published by the server. GUI thread only.

#include "library/Collections.h"

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <filesystem>
#include <string>
#include <vector>

class OrvikIconButton;
class OrvikServer;
class OrvikStaticBitmap;
class VideoList;
class VideoListOwner;
class wxBoxSizer;
class wxScrolledWindow;
class wxStaticBitmap;
class wxStaticText;
struct ThemePalette;

// One recording of the list: its thumbnail and file name, opened by a double click, with a
// context menu for opening, locating, deleting and collections.
class Video : public wxPanel {
 public:
  Video(wxWindow* parent, const wxBitmap& thumbnail, std::string folder, std::string fileName,
        VideoListOwner* owner, VideoList* videoList);
  ~Video() override;

  std::filesystem::path FullPath() const { return std::filesystem::path(folder) / fileName; }

  wxBitmap thumbnail;
  std::string folder;
  std::string fileName;
  VideoListOwner* owner;
  VideoList* videoList;
  OrvikStaticBitmap* thumbnailCtrl = nullptr;
  wxStaticText* nameLabel = nullptr;
  wxBoxSizer* sizer = nullptr;
  // The collections of the menu shown last, by id.
  std::vector<collections::Entry> menuCollections;

  // Menu ids on the panel; collections take ids from kFirstCollectionId up.
  enum { kOpen = 1001, kLocate = 1002, kAddToCollection = 1005, kDelete = 1004, kNewCollection = 1006 };
  static constexpr int kFirstCollectionId = 7000;
  static constexpr int kMaxCollections = 900;

  void OnDoubleClick(wxMouseEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnMenuOpen(wxCommandEvent& event);
  void OnMenuAddToCollection(wxCommandEvent& event);
  void OnMenuNewCollection(wxCommandEvent& event);
  void OnMenuLocate(wxCommandEvent& event);
  void OnMenuDelete(wxCommandEvent& event);

  // The context menu as OnContextMenu pops it up; fills menuCollections.
  wxMenu* BuildMenu();

 protected:
  wxSize DoGetBestSize() const override { return wxSize(146, 110); }

 private:
  void Open();
};

class VideoList : public wxPanel {
 public:
  VideoList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, VideoListOwner* owner);
  ~VideoList() override;

  // Lists the finished recording at the top and publishes it. The thumbnail is the live view's
  // painted frame (Assets/NoInput.png when it painted none).
  void AddVideo(const std::filesystem::path& file);
  // Takes the panel off the list and the page at once; it is destroyed once the handler that
  // asked has returned. Null does nothing.
  void RemoveVideo(Video* video);

  // The text as a QR code, k x k pixels a module, black on white, without a quiet zone. An
  // invalid bitmap when the text does not fit any code.
  static wxBitmap CreateQRBitmap(const std::string& text, int pixelsPerModule);

  // Copies a recording into a collection off the GUI thread; a failure is logged as an error.
  void CopyToCollection(const std::filesystem::path& source, const std::filesystem::path& collection);
  // Waits for the copies started so far (tests, shutdown).
  void WaitForCopies() { copier.Wait(); }

  void OnLeftDown(wxMouseEvent& event);
  void OnMinimizeClicked(wxMouseEvent& event);
  void OnQRClicked(wxCommandEvent& event);

  wxBitmap qrBitmap;
  OrvikServer* server;
  VideoListOwner* owner;
  std::vector<Video*> videos;  // oldest first
  bool minimized = false;
  wxSize fullSize;
  wxSize collapsedSize;
  wxStaticBitmap* minimizeButton = nullptr;
  wxScrolledWindow* list = nullptr;
  wxPanel* strip = nullptr;
  OrvikIconButton* qrButton = nullptr;
  wxBoxSizer* listSizer = nullptr;
  wxBoxSizer* stripSizer = nullptr;
  wxBoxSizer* mainSizer = nullptr;
  const ThemePalette* palette;

 private:
  wxBitmap ArrowBitmap(bool turned) const;
  void FitList();

  collections::Copier copier;
};
