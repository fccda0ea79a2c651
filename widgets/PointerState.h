#pragma once
// The pointer's hold on an owner-drawn button: whether it is over the button, whether the left
// button went down on it, and the palette entry the body shows for that. A release completes a
// click only after a press on the button, and over it; a lost capture abandons the press.
//
// Threads: GUI thread.

class PointerState {
 public:
  // Palette entries of the body.
  static constexpr int kRest = 1;
  static constexpr int kHover = 2;
  static constexpr int kPressed = 5;

  int Enter() {
    hovered = true;
    return kHover;
  }
  int Leave() {
    hovered = false;
    return kRest;
  }
  int Press() {
    pressed = true;
    return kPressed;
  }
  // The left button came up, over the button or not. True when that is a click.
  bool Release(bool over = true) {
    const bool click = pressed && over;
    wasPressed = pressed;
    pressed = false;
    return click;
  }
  int CaptureLost() {
    pressed = false;
    return hovered ? kHover : kRest;
  }

  bool hovered = false;
  bool pressed = false;     // went down on the button and has not come up
  bool wasPressed = false;  // the last release followed a press
};
