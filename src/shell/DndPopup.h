#pragma once

#include "model/AppServices.h"
#include "model/CommandTable.h"

namespace quvo {

class PointerMenu;

// The page's Do Not Disturb button: pops the Do Not Disturb choices up where the pointer
// is. Owns "popUpDoNotDisturb".
class DndPopup {
 public:
  DndPopup(const AppServices& services, PointerMenu& pointerMenu);
  DndPopup(const DndPopup&) = delete;
  DndPopup& operator=(const DndPopup&) = delete;

  void popUp();

 private:
  const AppServices& m_services;
  PointerMenu& m_pointerMenu;
  CommandTable::Registration m_registration;
};

}  // namespace quvo
