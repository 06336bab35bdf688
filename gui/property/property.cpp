/*
 * Holds the common data of a named property and the function-backed kind that forwards text to and
 * from a node. A null default text becomes the empty one, and a call that lacks its node, value or
 * function does nothing or returns empty text.
 */
#include "gui/property/property.h"

#include <utility>

namespace gui {

Property::Property(const char* name, const char* default_text, bool saved, int show_type,
                   int class_type)
    : name_(name),
      default_(default_text ? default_text : ""),
      saved_(saved),
      show_type_(show_type),
      class_type_(class_type) {
  std::string help = std::string("Property to get/set control ") + name;
  help_ = help.c_str();
}

FunctionProperty::FunctionProperty(const char* name, const char* default_text, bool saved,
                                   int show_type, int class_type, Getter getter, Setter setter,
                                   std::vector<std::string> options)
    : Property(name, default_text, saved, show_type, class_type),
      getter_(std::move(getter)),
      setter_(std::move(setter)),
      options_(std::move(options)) {}

std::string FunctionProperty::get(engine::Node* node) const {
  if (!node || !getter_) return std::string();
  return getter_(node);
}

void FunctionProperty::set(engine::Node* node, const char* value) const {
  // Setters may rely on a non-null node and value; an empty text still passes.
  if (!node || !value || !setter_) return;
  setter_(node, value);
}

}  // namespace gui
