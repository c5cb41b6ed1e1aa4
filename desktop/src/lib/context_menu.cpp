#include "lib/context_menu.h"

namespace ostrel {

bool keep_menu_entry(MenuEntry entry, bool editable) {
  switch (entry) {
    case MenuEntry::Copy:
    case MenuEntry::Separator:
      return true;
    case MenuEntry::Other:
      return false;
    default:
      return editable;
  }
}

}  // namespace ostrel
