/*
 * Keeps a list of plain control pointers for each group number and makes a selection exclusive
 * among siblings. Controls enter and leave the lists through register and remove calls, which must
 * pair up, since nothing here retains a control or drops a dead one by itself.
 */
#include "gui/radio/control_radio_button_manager.h"

#include <algorithm>

#include "engine/gui/control.h"
#include "gui/radio/control_radio_protocal.h"

namespace gui {
namespace {
ControlRadioButtonManager* g_manager = nullptr;
}

ControlRadioButtonManager* ControlRadioButtonManager::sharedRadioManager() {
  if (!g_manager) g_manager = new ControlRadioButtonManager;
  return g_manager;
}

void ControlRadioButtonManager::releaseInstance() {
  delete g_manager;
  g_manager = nullptr;
}

void ControlRadioButtonManager::registerRadioButton(int group, engine::Control* control) {
  if (control) groups_[group].push_back(control);
}

void ControlRadioButtonManager::removeRadioButton(int group, engine::Control* control) {
  auto it = groups_.find(group);
  if (it == groups_.end()) return;
  auto& list = it->second;
  auto pos = std::find(list.begin(), list.end(), control);
  if (pos != list.end()) list.erase(pos);
}

void ControlRadioButtonManager::selectRadioButton(int group, engine::Control* control) {
  auto it = groups_.find(group);
  if (it == groups_.end() || !control) return;
  // A copy: a reset may run handlers that change the group.
  std::vector<engine::Control*> list = it->second;
  for (engine::Control* other : list) {
    if (other == control) continue;
    // Still registered? A handler of an earlier reset may have destroyed it.
    const auto& now = groups_[group];
    // Only pointer values are compared here, so other is not dereferenced until the current list
    // shows it is still there.
    if (std::find(now.begin(), now.end(), other) == now.end()) continue;
    if (!control->getParent() || !other->getParent()) continue;
    // With A, B and C under one parent and B selected, selecting C skips A as unselected and
    // resets only B.
    if (other->getParent() != control->getParent() || !other->isSelected()) continue;
    if (auto* radio = dynamic_cast<ControlRadioProtocal*>(other)) radio->resetRadioButton();
  }
}

std::vector<engine::Control*> ControlRadioButtonManager::getGroup(int group) const {
  auto it = groups_.find(group);
  return it == groups_.end() ? std::vector<engine::Control*>() : it->second;
}

}  // namespace gui
