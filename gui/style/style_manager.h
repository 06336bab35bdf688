// StyleManager: the process-wide registry of styles. A style is a named list of property
// settings for one control kind, read from style-sheet documents:
//
//   <AnyRoot>
//     <Style CtrlName="ControlButton" StyleName="okButton">
//       <Property Name="StateNormalTitleColor" Value="FFFFCC00"/>
//     </Style>
//   </AnyRoot>
//
// The first definition of a name wins, across files too. A style's settings are kept sorted
// by property name (byte order; a repeated name goes before the earlier one), and applied in
// that order through the property set of the control's kind.
//
// Loading: loadStyleByFiles asks the resource service for every file (priority 7, plain file
// reads); each read is parsed on the main thread when the service delivers it, and once all
// files have been parsed the script handler is called once and released. A file that cannot
// be read or parsed never counts as finished. One load per process.
// Main thread only; created on first use, released at application end.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cry_stack_string.h"
#include "core/str_key_hash.h"
#include "core/vector_set.h"

namespace engine {
class Node;
}

namespace gui {

struct StyleInfo {
  int gui_type = 0;
  std::vector<std::pair<core::CryStackStringT<char, 64>, core::CryStackStringT<char, 256>>>
      settings;
};

class StyleManager {
 public:
  static StyleManager* sharePropManger();
  static void releaseInstance();

  // handler: a script function handle (0: none). False when a load was started before.
  bool loadStyleByFiles(const std::vector<std::string>& files, int handler);
  // Parses one document and adds its styles; false when it is not a document with a root.
  bool loadStyleByData(const char* bytes, std::size_t length);
  bool isLoadFinish() const { return started_ && finished_ >= requested_; }
  bool HasStyleByType(int gui_type) const;
  bool applyStyle(const char* name, int gui_type, engine::Node* node) const;
  const StyleInfo* getStyleInfo(const char* name) const;
  std::vector<std::string> GetStyleNameByType(int gui_type) const;
  void Clear();

 private:
  std::unordered_map<core::CryStackStringT<char, 64>, std::unique_ptr<StyleInfo>, core::StrKeyHash>
      styles_;
  core::VectorSet<int> types_;
  bool started_ = false;
  int requested_ = 0;
  int finished_ = 0;
  int handler_ = 0;
};

}  // namespace gui
