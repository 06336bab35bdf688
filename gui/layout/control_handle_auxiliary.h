// ControlHandleAuxiliary: copies of control trees, made through the factories and the
// property system: every property of the source's kind is read with get and given to the
// copy with set (in property name order), then the children are copied (for a table view,
// the children of cell 0 into the copy's cell 0). Nodes without a GUIType are not copied.
//
// Names: a copy is named after its source with the suffix ("_" + suffix, "_copy" for an empty
// one; none for a cut). A source without a name gets a generated one, "NoName" and a number
// that differs for every copy, so that unnamed copies registered in one layout all stay.
// Main thread only.
#pragma once

#include <string>

namespace engine {
class Node;
}

namespace gui {

class ControlLayoutAuxiliary;

class ControlHandleAuxiliary {
 public:
  // OUT: *copy. False for a null control or when nothing was copied.
  static bool CopyControl(engine::Node* control, engine::Node** copy, const char* suffix,
                          ControlLayoutAuxiliary* layout);
  static bool CutControl(engine::Node* control, engine::Node** copy,
                         ControlLayoutAuxiliary* layout);
  // Autoreleased copy, or null.
  static engine::Node* CopyControlRecursive(engine::Node* control, const std::string& suffix,
                                            ControlLayoutAuxiliary* layout);
};

}  // namespace gui
