// The property sets of the control kinds. Each set's Init first runs the Init of the set it
// builds on, then adds its own properties:
//
//   NodePropertySet (16) ── ControlPropertySet (1) ──┬── ButtonPropertySet (5) ──┬──
//   RadioButtonExPropertySet (8)
//          │                ("Style" first)          │                           └──
//          EditboxPropertySet (9) │                                         ├──
//          CheckButtonPropertySet (6) ── RadioButtonPropertySet (7) │ ├── SwitchPropertySet (10),
//          SliderPropertySet (11) │                                         └──
//          ScrollViewPropertySet (12), RichLabelPropertySet (15) ├── SpritePropertySet (2),
//          LabelTTFPropertySet (3), Scale9SpritePropertySet (4)
//
// A property applied to a node of another kind than its set's does nothing and reads empty.
// Node skew is not kept by the engine's nodes: SkewX and SkewY read "0.0" and are ignored;
// RotationX and RotationY both stand for the node's one rotation.
#pragma once

#include "gui/property/property_set.h"

namespace gui {

class NodePropertySet : public PropertySet {
 public:
  void Init() override;
};
class ControlPropertySet : public NodePropertySet {
 public:
  void Init() override;
};
class SpritePropertySet : public NodePropertySet {
 public:
  void Init() override;
};
class LabelTTFPropertySet : public NodePropertySet {
 public:
  void Init() override;
};
class Scale9SpritePropertySet : public NodePropertySet {
 public:
  void Init() override;
};
class ButtonPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};
class CheckButtonPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};
class RadioButtonPropertySet : public CheckButtonPropertySet {
 public:
  void Init() override;
};
class RadioButtonExPropertySet : public ButtonPropertySet {
 public:
  void Init() override;
};
class EditboxPropertySet : public ButtonPropertySet {
 public:
  void Init() override;
};
class SwitchPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};
class SliderPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};
class ScrollViewPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};
class RichLabelPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};

}  // namespace gui
