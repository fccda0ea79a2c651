#pragma once
// Loading and tinting the pictures of the Assets folder.

#include <wx/colour.h>
#include <wx/image.h>

#include <string>

// Loads "Assets/<name>" (working directory first, then beside the executable). A missing file
// gives an invalid image; the toolkit logs the failed load in its own words.
wxImage LoadAsset(const std::string& name, wxBitmapType type = wxBITMAP_TYPE_PNG);

// Every pixel that is not fully transparent takes the colour, keeping its alpha. An image
// without alpha gets one first (opaque, or transparent where it has a mask colour).
void RecolourImage(wxImage& image, const wxColour& colour);

// Every pure white pixel (255,255,255) takes the colour.
void ReplaceWhite(wxImage& image, const wxColour& colour);
