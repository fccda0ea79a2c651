#pragma once
// The language table as the windows read it: the text at a key path ({"menu", "file", "open"})
// in the language in use, else in English, else the default text the caller gives. The main
// window implements it and hands it on to the windows it opens through their owner interfaces.
// GUI thread only.

#include <string>
#include <vector>

class Translator {
 public:
  virtual std::string Translate(const std::vector<std::string>& keyPath, const std::string& defaultText) const = 0;

 protected:
  ~Translator() = default;
};

// Every key's default text: for what runs before any language table is loaded (the splash
// window, a main window that could not be built) and for windows that tests build alone.
const Translator& EnglishOnly();
