#pragma once
// The borderless, round-cornered window shown while the main window is being built.

#include <wx/frame.h>

class wxStaticBitmap;

class SplashScreen : public wxFrame {
 public:
  // Builds the window and shows it when both pictures load.
  SplashScreen();

  void ApplyRoundedCorners(int radius);

  wxStaticBitmap* logo = nullptr;
};

// Whether pixel (x, y) of a w x h window lies inside the rectangle whose corners are cut to
// quarter circles of radius r (boundary pixels included).
bool InsideRoundedRect(int x, int y, int w, int h, int r);
