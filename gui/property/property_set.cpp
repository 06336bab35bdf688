/*
 * Stores properties by name, owns them, and answers questions about them. The by-name reads and
 * setProperty go through getPropertyByName, so a null or unknown name gives null, false or empty
 * text, and a set does nothing. Sets fill up through addProperty, where the first property under a
 * name stays.
 */
#include "gui/property/property_set.h"

#include <algorithm>

#include "engine/base/log.h"

namespace gui {

bool PropertySet::addProperty(Property* property) {
  if (!property) {
    engine::log("The given Property object pointer is invalid.");
    return false;
  }
  // Take ownership before the duplicate test, so that a refused property is deleted on return. A
  // caller must not touch the pointer after this call unless it returned true.
  std::unique_ptr<Property> owned(property);
  PropertyName key(property->getName());
  if (properties_.count(key)) {
    engine::log("%s already exists in the PropertySet.", property->getName());
    return false;
  }
  properties_.emplace(key, std::move(owned));
  return true;
}

void PropertySet::removeProperty(const char* name) {
  if (name) properties_.erase(PropertyName(name));
}

void PropertySet::clearProperties() { properties_.clear(); }

Property* PropertySet::getPropertyByName(const char* name) const {
  if (!name) return nullptr;
  auto it = properties_.find(PropertyName(name));
  // The set keeps ownership; the pointer is valid until the property is removed or the set
  // cleared.
  return it == properties_.end() ? nullptr : it->second.get();
}

bool PropertySet::isPropertyPresent(const char* name) const {
  return getPropertyByName(name) != nullptr;
}

std::string PropertySet::getProperty(engine::Node* node, const char* name) const {
  Property* p = getPropertyByName(name);
  return p ? p->get(node) : std::string();
}

void PropertySet::setProperty(engine::Node* node, const char* name, const char* value) const {
  if (Property* p = getPropertyByName(name)) p->set(node, value);
}

bool PropertySet::isPropertyDefault(engine::Node* node, const char* name) const {
  Property* p = getPropertyByName(name);
  // An unknown name is not default: false can mean a changed value or a missing property.
  return p && p->isDefault(node);
}

bool PropertySet::isPropertyWriteXml(const char* name) const {
  Property* p = getPropertyByName(name);
  return p && p->isWriteXml();
}

std::string PropertySet::getPropertyDefault(const char* name) const {
  Property* p = getPropertyByName(name);
  return p ? p->getDefault() : "";
}

std::string PropertySet::getPropertyHelp(const char* name) const {
  Property* p = getPropertyByName(name);
  return p ? p->getHelp() : "";
}

std::vector<std::string> PropertySet::getPropertyNameArray() const {
  std::vector<std::string> out;
  for (const auto& kv : properties_) out.push_back(kv.first.c_str());
  return out;
}

std::vector<std::string> PropertySet::getSortedPropertyNames() const {
  std::vector<std::string> out = getPropertyNameArray();
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace gui
