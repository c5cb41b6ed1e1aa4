// Which entries of the web view's own context menu the program keeps.
#pragma once

namespace ostrel {

enum class MenuEntry {
  Cut, Copy, Paste, PastePlainText, Delete, SelectAll, InsertEmoji,
  SpellingGuess, NoGuessesFound, IgnoreSpelling, LearnSpelling,
  Separator,
  Other,  // navigation, reload, links, images, media, inspection: a browser's, not ours
};

// In a field: its text-editing entries. Elsewhere: only Copy (offered with selected text).
bool keep_menu_entry(MenuEntry entry, bool editable);

}  // namespace ostrel
