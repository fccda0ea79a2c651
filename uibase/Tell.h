#pragma once
// The one way to tell the coach something: a text of the language table in the language in use
// (else the English given), with each named value put in by name ("{file}"). Errors and messages
// go through the toolkit's log: a message box (held back until the main window is on the screen,
// owned::LogBoxes), or standard error in unattended runs (ORVIKLEAP_LOG_STDERR). What is only for
// developers goes through logs:: (platform/Log.h) instead.
//
// GUI thread only.

#include "platform/Wording.h"
#include "uibase/Translator.h"

#include <string>
#include <vector>

namespace tell {

// The text with its values in, not shown: for a window that shows it itself, or a text that
// goes into another as one of its values.
std::string Text(const Translator& texts, const std::vector<std::string>& keyPath, const std::string& english,
                 const Values& values = {});
std::string Text(const Translator& texts, const Wording& wording);

// Shown at the log's error level.
void Error(const Translator& texts, const std::vector<std::string>& keyPath, const std::string& english,
           const Values& values = {});
void Error(const Translator& texts, const Wording& wording);

// Shown at the log's message level.
void Message(const Translator& texts, const std::vector<std::string>& keyPath, const std::string& english,
             const Values& values = {});
void Message(const Translator& texts, const Wording& wording);

}  // namespace tell
