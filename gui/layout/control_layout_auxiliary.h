// ControlLayoutAuxiliary: the layout object a loaded layout document gives the scripts. It
// holds the document's root control (retained) and a registry from every window name to its
// control (not retained: the scene graph owns the controls). A registered control that is
// destroyed leaves the registry at once, so getControl never returns a dead control.
//
// Layout documents (rapidxml, parsed in place; the first top-level element is the root, its
// name unread):
//
//   <Layout>
//     <Window Type="ControlButton" Name="btnOk">
//       <Property Name="Position" Value="{100.0, 50.0}"/>
//       <Style Name="okButton"/>
//       <Window Type="LabelTTF" Name="lblHint"/>
//     </Window>
//   </Layout>
//
// Elements are told apart by the first letter of their name: W window, P property, S style;
// others are ignored. A window whose name is taken or whose type has no factory is reported
// ("Parse Layout File Error!WindowName[%s]") and skipped with everything inside it. A window
// directly under the root becomes the root control (the last one stays); under a table view
// (GUIType 12) it goes into cell 0; elsewhere it is added as a child. Properties and styles
// apply in document order to the window that holds them. Controls take their window name as
// their node name. A malformed document builds nothing and is reported.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "core/cry_stack_string.h"
#include "core/str_key_hash.h"
#include "engine/base/ref.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}

namespace engine {
class Node;
}

namespace gui {

class ControlLayoutAuxiliary : public engine::Ref {
 public:
  static constexpr int kMaxDepth = 128;
  using LoadedFunc = std::function<void(ControlLayoutAuxiliary*)>;

  // Autoreleased.
  static ControlLayoutAuxiliary* create();
  // Reads the document through the game-file read and builds it; `loaded` runs (inside this
  // call) when the document had a root. An unreadable file gives an empty layout.
  static ControlLayoutAuxiliary* createLayoutAuxiliaryByFile(const char* file,
                                                             const LoadedFunc& loaded);
  // A copy of the control tree (ControlHandleAuxiliary::CopyControl) as the root of a new
  // layout.
  static ControlLayoutAuxiliary* createLayoutAuxiliaryByCtrl(engine::Node* control,
                                                             const char* suffix);

  // `text` must be zero-terminated (length bytes before the zero); it is modified.
  bool createLayoutAuxiliaryByData(char* text, int length);
  static bool ParseLayoutRecursive(ControlLayoutAuxiliary* layout,
                                   rapidxml::xml_node<char>* element, engine::Node* parent,
                                   int depth = 0);

  // A name already present keeps its control.
  void addControl(const char* name, engine::Node* control);
  engine::Node* getControl(const char* name) const;
  bool isControlPresent(const char* name) const;
  void removeControl(const char* name);
  void removeAllControl();
  std::size_t getControlCount() const { return registry_.size(); }
  // Each name with its control, in no order.
  template <class F>
  void forEachControl(F&& f) const {
    for (const auto& kv : registry_) f(kv.first.c_str(), kv.second);
  }

  virtual engine::Node* getRootCtrl() const { return root_; }
  virtual void setRootCtrl(engine::Node* control);
  const std::string& getFileName() const { return file_; }

 protected:
  ControlLayoutAuxiliary();
  ~ControlLayoutAuxiliary() override;

 private:
  friend struct LayoutRegistryTracker;
  void forget(engine::Node* control);

  std::unordered_map<core::CryStackStringT<char, 64>, engine::Node*, core::StrKeyHash> registry_;
  engine::Node* root_ = nullptr;
  std::string file_;
};

}  // namespace gui
