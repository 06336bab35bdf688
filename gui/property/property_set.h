// PropertySet: the properties of one control kind (GUIType), by name. A set owns its
// property objects; a kind that builds on another runs that set's Init first, so a button's
// set holds the node, control and button properties. ControlPropertyManager keeps one set per
// kind. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/str_key_hash.h"
#include "gui/property/property.h"

namespace gui {

class PropertySet {
 public:
  virtual ~PropertySet() = default;
  virtual void Init() = 0;
  virtual std::string getProperty(engine::Node* node, const char* name) const;
  virtual void setProperty(engine::Node* node, const char* name, const char* value) const;
  virtual bool isPropertyDefault(engine::Node* node, const char* name) const;

  // Refused (logged) for a null property or a name already present; the set then deletes it.
  bool addProperty(Property* property);
  void removeProperty(const char* name);
  void clearProperties();
  Property* getPropertyByName(const char* name) const;
  bool isPropertyPresent(const char* name) const;
  bool isPropertyWriteXml(const char* name) const;
  std::string getPropertyDefault(const char* name) const;
  std::string getPropertyHelp(const char* name) const;
  // In the map's order.
  std::vector<std::string> getPropertyNameArray() const;
  // By name in byte order (what copies walk, so that they do not depend on hashing).
  std::vector<std::string> getSortedPropertyNames() const;

 private:
  std::unordered_map<PropertyName, std::unique_ptr<Property>, core::StrKeyHash> properties_;
};

}  // namespace gui
