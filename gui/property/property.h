// Property: one named control attribute that layouts, styles and control copies set and read
// as text. A property turns a text into a call on the node (set) and reads the node's current
// value back as text (get); its default text says what a fresh control shows.
//
// FunctionProperty is the one concrete kind: the getter and setter are small functions made
// by the property sets, so a set's table reads like the property table it implements.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/cry_stack_string.h"

namespace engine {
class Node;
}

namespace gui {

using PropertyName = core::CryStackStringT<char, 64>;

class Property {
 public:
  enum ShowType { kShowText = 0, kShowBool = 1, kShowChoice = 2, kShowImage = 3, kShowStyle = 4 };
  enum ClassType { kClassNode = 0, kClassControl = 1, kClassKind = 2 };

  Property(const char* name, const char* default_text, bool saved, int show_type, int class_type);
  virtual ~Property() = default;

  virtual int getShowType() const { return show_type_; }
  virtual int getClassType() const { return class_type_; }
  virtual std::vector<std::string> getOptionSelect() const { return {}; }
  virtual std::string get(engine::Node* node) const = 0;
  virtual void set(engine::Node* node, const char* value) const = 0;
  virtual bool isDefault(engine::Node* node) const { return get(node) == default_.c_str(); }
  virtual void setDefault(const char* text) { default_ = text ? text : ""; }
  virtual bool isWriteXml() const { return saved_; }
  virtual const char* getDefault() const { return default_.c_str(); }

  const char* getName() const { return name_.c_str(); }
  const char* getHelp() const { return help_.c_str(); }
  void setHelp(const char* help) { help_ = help; }

 private:
  PropertyName name_;
  PropertyName help_;
  PropertyName default_;
  bool saved_;
  int show_type_;
  int class_type_;
};

class FunctionProperty : public Property {
 public:
  using Getter = std::function<std::string(engine::Node*)>;
  using Setter = std::function<void(engine::Node*, const char*)>;

  FunctionProperty(const char* name, const char* default_text, bool saved, int show_type,
                   int class_type, Getter getter, Setter setter,
                   std::vector<std::string> options = {});

  std::vector<std::string> getOptionSelect() const override { return options_; }
  std::string get(engine::Node* node) const override;
  void set(engine::Node* node, const char* value) const override;

 private:
  Getter getter_;
  Setter setter_;
  std::vector<std::string> options_;
};

}  // namespace gui
