/*
 * Fills the property set of each control kind with its table of text attributes. The builder
 * templates at the top wrap typed getters and setters into FunctionProperty objects that cast the
 * node and convert the text; the Init methods register them. A derived kind runs its base's Init
 * as well, so names add up along the chain, and because addProperty refuses a name already
 * present, a derived set cannot replace a base property by adding it again. The values themselves
 * live in the nodes: a property holds only its functions, default text and options.
 */
#include "gui/property/property_sets.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/gui/control.h"
#include "engine/gui/control_button.h"
#include "engine/gui/control_slider.h"
#include "engine/gui/control_switch.h"
#include "engine/gui/edit_box.h"
#include "engine/gui/table_view.h"
#include "engine/scene/label_ttf.h"
#include "engine/scene/scale9_sprite.h"
#include "engine/scene/sprite.h"
#include "gui/controls/control_check_button.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/parts/image_sprite.h"
#include "gui/property/property_text_forms.h"
#include "gui/radio/control_radio_protocal.h"
#include "gui/rich/control_rich_label.h"

namespace gui {
namespace {

using engine::Node;
constexpr int kNormal = engine::Control::kStateNormal;

// ---- property builders, one per text form ----

// A property on nodes of kind T (a dynamic_cast); other nodes read empty and ignore sets.
template <class T>
Property* make(const char* name, const char* def, bool saved, int show, int cls,
               std::function<std::string(T*)> get, std::function<void(T*, const char*)> set,
               std::vector<std::string> options = {}) {
  // The wrapping lambdas are themselves callable, so FunctionProperty's test for an empty function
  // does not catch a null `get` or `set` given here. The tests inside the lambdas do, which is
  // what lets "Type" pass nullptr as its setter and be read-only.
  return new FunctionProperty(
      name, def, saved, show, cls,
      [get](Node* n) {
        T* t = dynamic_cast<T*>(n);
        return t && get ? get(t) : std::string();
      },
      [set](Node* n, const char* v) {
        T* t = dynamic_cast<T*>(n);
        if (t && set) set(t, v);
      },
      std::move(options));
}

template <class T>
Property* boolProp(const char* name, const char* def, int cls, std::function<bool(T*)> get,
                   std::function<void(T*, bool)> set) {
  // The typed builders call `get` and `set` without testing them, so both must be real functions;
  // an empty one would throw std::bad_function_call when used. The node needs no test, since make
  // calls these lambdas only after its cast has succeeded.
  return make<T>(
      name, def, true, Property::kShowBool, cls, [get](T* t) { return writeBool(get(t)); },
      [set](T* t, const char* v) { set(t, parseBool(v)); });
}

template <class T>
Property* intProp(const char* name, const char* def, int cls, std::function<int(T*)> get,
                  std::function<void(T*, int)> set) {
  return make<T>(
      name, def, true, Property::kShowText, cls, [get](T* t) { return writeInt(get(t)); },
      [set](T* t, const char* v) { set(t, parseInt(v)); });
}

template <class T>
Property* realProp(const char* name, const char* def, int cls, std::function<float(T*)> get,
                   std::function<void(T*, float)> set) {
  return make<T>(
      name, def, true, Property::kShowText, cls, [get](T* t) { return writeReal(get(t)); },
      [set](T* t, const char* v) { set(t, parseReal(v)); });
}

template <class T>
Property* textProp(const char* name, const char* def, int cls, std::function<std::string(T*)> get,
                   std::function<void(T*, const char*)> set, bool saved = true) {
  return make<T>(name, def, saved, Property::kShowText, cls, std::move(get), std::move(set));
}

template <class T>
Property* imageProp(const char* name, std::function<std::string(T*)> get,
                    std::function<void(T*, const char*)> set) {
  // The default is the empty text, so a part that has no image text to report reads as default.
  return make<T>(name, "", true, Property::kShowImage, Property::kClassKind, std::move(get),
                 std::move(set));
}

// A choice: the listed names select their index; `fallback` is what another text selects
// (-1: it changes nothing).
template <class T>
Property* choiceProp(const char* name, const char* def, int cls, std::vector<std::string> names,
                     std::function<int(T*)> get, std::function<void(T*, int)> set, int fallback) {
  // `names` is copied into both lambdas and into the options rather than moved: the order in which
  // call arguments are evaluated is not fixed, so a move into one could leave another with an
  // empty list.
  return make<T>(
      name, def, true, Property::kShowChoice, cls,
      [get, names](T* t) {
        int i = get(t);
        // The index is the value itself, so the names must be listed in the order of the engine's
        // numbers, starting at 0. With three names, 1 reads as the second, while -1 or 3 reads as
        // empty text.
        return i >= 0 && i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)]
                                                            : std::string();
      },
      [set, names, fallback](T* t, const char* v) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          // The match is exact, including upper and lower case. `v` cannot be null here, as
          // FunctionProperty::set drops a null value first.
          if (names[i] == v) {
            set(t, static_cast<int>(i));
            return;
          }
        }
        // Reached when no name matched. With -1 the node keeps its value, as for the label
        // alignments; with 0 an unknown text selects the first name, as for the edit box's
        // "InputFlag".
        if (fallback >= 0) set(t, fallback);
      },
      names);
}

// Colour and opacity of any node (the engine keeps them on Node).
void addColourProps(PropertySet* s, int cls, const char* modify_default, int modify_show) {
  // The getter keeps `modify_default` as a bare pointer, so it must outlive the property. String
  // literals, which the callers pass, do.
  s->addProperty(make<Node>(
      "OpacityModifyRGB", modify_default, true, modify_show, cls,
      [modify_default](Node* n) {
        // Only a Control has this switch. For another node the getter returns the default given to
        // the set, so the property reads as default there, and the setter ignores the text.
        if (auto* c = dynamic_cast<engine::Control*>(n)) return writeBool(c->isOpacityModifyRGB());
        return std::string(modify_default);  // sprites and labels draw straight alpha
      },
      [](Node* n, const char* v) {
        if (auto* c = dynamic_cast<engine::Control*>(n)) c->setOpacityModifyRGB(parseBool(v));
      }));
  s->addProperty(make<Node>(
      "Color", "FFFFFFFF", true, Property::kShowText, cls,
      [](Node* n) { return writeRGB(n->getColor()); },
      [](Node* n, const char* v) { n->setColor(parseRGB(v)); }));
  s->addProperty(intProp<Node>(
      "Opacity", "255", cls, [](Node* n) { return int(n->getOpacity()); },
      [](Node* n, int v) {
        // Clamp before narrowing to eight bits: 300 becomes 255 and -5 becomes 0, where a bare
        // cast would wrap them to 44 and 251.
        n->setOpacity(std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v));
      }));
}

// The outline switch and colour of a text label (label "Stroke..." and button "TitleStroke...").
void strokeEnable(engine::LabelTTF* l, bool on) {
  if (on) {
    // The label's current outline colour is passed back in, so switching on does not choose a new
    // colour. The width is fixed at 1 and replaces a wider one.
    l->enableOutline(l->getOutlineColor(), 1);
  } else {
    l->disableEffect();
  }
}

engine::LabelTTF* normalTitleLabel(engine::ControlButton* b) {
  // Null when the normal state has no title or when its title is not a text label, such as the
  // picture that "StateNormalResTitle" installs. Callers must test for it.
  return dynamic_cast<engine::LabelTTF*>(b->getTitleLabelForState(kNormal));
}

// The image text of a state's background, only when the state has its own.
std::string ownBackgroundText(engine::ControlButton* b, int state) {
  Node* bg = b->getBackgroundSpriteForState(state);
  // A state that yields the same sprite as the normal one is only borrowing it. Reporting its text
  // would make a copy load a separate sprite for that state, so it reads as empty, which is also
  // the default. The normal state skips the comparison, since it would equal itself and never be
  // reported.
  if (state != kNormal && bg == b->getBackgroundSpriteForState(kNormal)) return std::string();
  return imageTextOf(bg);
}

// The two arrays run in parallel: entry i of the names belongs to entry i of the values, and the
// loop in ButtonPropertySet::Init counts on three of each. A new state needs a line in both and a
// larger loop bound. The normal state is absent because the button registers it on its own.
const char* const kStateNames[] = {"Selected", "Highlighted", "Disabled"};
const int kStateValues[] = {engine::Control::kStateSelected, engine::Control::kStateHighlighted,
                            engine::Control::kStateDisabled};

}  // namespace

void NodePropertySet::Init() {
  const int c = Property::kClassNode;
  // Read-only and not saved: the setter is null, so a text set here is dropped.
  addProperty(make<Node>(
      "Type", "0", false, Property::kShowText, c,
      [](Node* n) {
        const char* name =
            ControlFactoryManager::shareControlFactoryMgr()->getNameByType(n->getGUIType());
        // A type without a name gives a null pointer, from which a std::string must not be built.
        return std::string(name ? name : "");
      },
      nullptr));
  addProperty(intProp<Node>(
      "Zorder", "0", c, [](Node* n) { return n->getLocalZOrder(); },
      [](Node* n, int v) {
        // An attached node is reordered through its parent, which holds the list of children. A
        // node without a parent has nobody to ask, so the value goes straight onto the node.
        if (n->getParent()) {
          n->getParent()->reorderChild(n, v);
        } else {
          n->setLocalZOrder(v);
        }
      }));
  addProperty(realProp<Node>(
      "ScaleX", "1.0", c, [](Node* n) { return n->getScaleX(); },
      [](Node* n, float v) { n->setScaleX(v); }));
  addProperty(realProp<Node>(
      "ScaleY", "1.0", c, [](Node* n) { return n->getScaleY(); },
      [](Node* n, float v) { n->setScaleY(v); }));
  addProperty(make<Node>(
      "Position", "{0.0, 0.0}", true, Property::kShowText, c,
      [](Node* n) { return writePoint(n->getPosition()); },
      [](Node* n, const char* v) { n->setPosition(parsePoint(v)); }));
  // SkewX and SkewY are constant: the getter gives zero for any node and the setter drops the
  // value, so the names are accepted without changing the node.
  addProperty(realProp<Node>(
      "SkewX", "0.0", c, [](Node*) { return 0.0f; }, [](Node*, float) {}));
  addProperty(realProp<Node>(
      "SkewY", "0.0", c, [](Node*) { return 0.0f; }, [](Node*, float) {}));
  addProperty(boolProp<Node>(
      "IgnoreAnchorPoint", "false", c, [](Node* n) { return n->isIgnoreAnchorPointForPosition(); },
      [](Node* n, bool v) { n->setIgnoreAnchorPointForPosition(v); }));
  addProperty(make<Node>(
      "AnchorPoint", "{0.5, 0.5}", true, Property::kShowText, c,
      [](Node* n) { return writePoint(n->getAnchorPoint()); },
      [](Node* n, const char* v) { n->setAnchorPoint(parsePoint(v)); }));
  addProperty(make<Node>(
      "ContentSize", "{0, 0}", true, Property::kShowText, c,
      [](Node* n) { return writeSize(n->getContentSize()); },
      [](Node* n, const char* v) {
        engine::Size s = parseSize(v);
        n->setContentSize(s);
        // The child tagged -3, where there is one, is kept at the same size as its parent. Only a
        // resize through this property does so here; a direct setContentSize call elsewhere does
        // not pass through this line.
        if (Node* child = n->getChildByTag(-3)) child->setContentSize(s);
      }));
  addProperty(boolProp<Node>(
      "Visible", "true", c, [](Node* n) { return n->isVisible(); },
      [](Node* n, bool v) { n->setVisible(v); }));
  // RotationX and RotationY both act on the node's single rotation. Setting either to 30 makes
  // both read 30, and if they are set to different values the later one wins.
  addProperty(realProp<Node>(
      "RotationX", "0.0", c, [](Node* n) { return n->getRotation(); },
      [](Node* n, float v) { n->setRotation(v); }));
  addProperty(realProp<Node>(
      "RotationY", "0.0", c, [](Node* n) { return n->getRotation(); },
      [](Node* n, float v) { n->setRotation(v); }));
}

void ControlPropertySet::Init() {
  using engine::Control;
  const int c = Property::kClassControl;
  // Registered ahead of the node properties, which is harmless because NodePropertySet adds no
  // "Style" of its own. It is not marked as saved.
  addProperty(make<Control>(
      "Style", "true", false, Property::kShowStyle, c, [](Control* k) { return k->getStyle(); },
      [](Control* k, const char* v) { k->setStyle(v); }));
  NodePropertySet::Init();
  // This default is the one the derived kinds keep; ControlPropertyManager changes it to "false"
  // in the base control's own set after Init. A default only says what counts as unchanged, and
  // does not touch the control.
  addProperty(boolProp<Control>(
      "TouchEnabled", "true", c, [](Control* k) { return k->isTouchEnabled(); },
      [](Control* k, bool v) { k->setTouchEnabled(v); }));
  addProperty(make<Control>(
      "TouchMode", "kTouchesOneByOne", true, Property::kShowChoice, c,
      [](Control* k) {
        // The mode is compared by value instead of being used as an index, so the order of the
        // option names below is free to differ from the order of the enum.
        return std::string(k->getTouchMode() == engine::TouchDispatchMode::kAllAtOnce
                               ? "kTouchesAllAtOnce"
                               : "kTouchesOneByOne");
      },
      [](Control* k, const char* v) {
        // Any text other than the exact name "kTouchesAllAtOnce" selects one-by-one dispatch, so
        // an unknown text changes the mode here, unlike a choice with the fallback -1.
        k->setTouchMode(std::strcmp(v, "kTouchesAllAtOnce") == 0
                            ? engine::TouchDispatchMode::kAllAtOnce
                            : engine::TouchDispatchMode::kOneByOne);
      },
      {"kTouchesAllAtOnce", "kTouchesOneByOne"}));
  addProperty(boolProp<Control>(
      "TouchSwallow", "true", c, [](Control* k) { return k->isSwallowsTouches(); },
      [](Control* k, bool v) { k->setSwallowsTouches(v); }));
  addProperty(make<Control>(
      "TouchPriority", "0", false, Property::kShowText, c,
      [](Control*) { return std::string("0"); }, [](Control*, const char*) {}));
  addProperty(boolProp<Control>(
      "AccelerometerEnabled", "false", c, [](Control* k) { return k->isAccelerometerEnabled(); },
      [](Control* k, bool v) { k->setAccelerometerEnabled(v); }));
  addProperty(boolProp<Control>(
      "KeypadEnabled", "false", c, [](Control* k) { return k->isKeypadEnabled(); },
      [](Control* k, bool v) { k->setKeypadEnabled(v); }));
  addProperty(boolProp<Control>(
      "Highlighted", "false", c, [](Control* k) { return k->isHighlighted(); },
      [](Control* k, bool v) { k->setHighlighted(v); }));
  addProperty(boolProp<Control>(
      "Selected", "false", c, [](Control* k) { return k->isSelected(); },
      [](Control* k, bool v) { k->setSelected(v); }));
  // Held in a local so that the help text can be replaced before the set takes the property. After
  // addProperty the pointer belongs to the set, which deletes it if the name is refused.
  Property* enabled = boolProp<Control>(
      "Enabled", "true", c, [](Control* k) { return k->isEnabled(); },
      [](Control* k, bool v) { k->setEnabled(v); });
  enabled->setHelp("Property to get/set control enabled");
  addProperty(enabled);
  // Because this runs in the shared control set, derived kinds get these three names with "true"
  // as the "OpacityModifyRGB" default and must not add them again.
  addColourProps(this, c, "true", Property::kShowBool);
}

void SpritePropertySet::Init() {
  NodePropertySet::Init();
  const int c = Property::kClassKind;
  using engine::Sprite;
  addProperty(boolProp<Sprite>(
      "FlipX", "false", c, [](Sprite* s) { return s->isFlippedX(); },
      [](Sprite* s, bool v) { s->setFlippedX(v); }));
  addProperty(boolProp<Sprite>(
      "FlipY", "false", c, [](Sprite* s) { return s->isFlippedY(); },
      [](Sprite* s, bool v) { s->setFlippedY(v); }));
  addColourProps(this, c, "false", Property::kShowBool);
  // Needs an ImageSprite, while the flips above accept a Sprite: a sprite of another class can be
  // flipped but reads an empty image and ignores a new one.
  addProperty(imageProp<ImageSprite>(
      "Image", [](ImageSprite* s) { return s->getImageText(); },
      [](ImageSprite* s, const char* v) { s->loadImage(v); }));
}

void LabelTTFPropertySet::Init() {
  NodePropertySet::Init();
  const int c = Property::kClassKind;
  using engine::LabelTTF;
  addProperty(textProp<LabelTTF>(
      "String", "", c, [](LabelTTF* l) { return l->getString(); },
      [](LabelTTF* l, const char* v) { l->setString(v); }));
  // The index is cast straight to the engine's enum, so the names must keep the enum's order.
  // "kTextAlignmentRight" is entry 2 and sets TextAlignment 2; an unknown text leaves the
  // alignment as it was.
  addProperty(choiceProp<LabelTTF>(
      "HorizontalAlignment", "kTextAlignmentLeft", c,
      {"kTextAlignmentLeft", "kTextAlignmentCenter", "kTextAlignmentRight"},
      [](LabelTTF* l) { return static_cast<int>(l->getHorizontalAlignment()); },
      [](LabelTTF* l, int v) { l->setHorizontalAlignment(static_cast<engine::TextAlignment>(v)); },
      -1));
  addProperty(choiceProp<LabelTTF>(
      "VerticalAlignment", "kVerticalTextAlignmentTop", c,
      {"kVerticalTextAlignmentTop", "kVerticalTextAlignmentCenter", "kVerticalTextAlignmentBottom"},
      [](LabelTTF* l) { return static_cast<int>(l->getVerticalAlignment()); },
      [](LabelTTF* l, int v) {
        l->setVerticalAlignment(static_cast<engine::VerticalTextAlignment>(v));
      },
      -1));
  addProperty(make<LabelTTF>(
      "Dimensions", "{0, 0}", true, Property::kShowText, c,
      [](LabelTTF* l) { return writeSize(l->getDimensions()); },
      [](LabelTTF* l, const char* v) { l->setDimensions(parseSize(v)); }));
  // The default is written as the documents have it.
  addProperty(make<LabelTTF>(
      "FontSize", "18", true, Property::kShowText, c,
      [](LabelTTF* l) { return writeReal(l->getFontSize()); },
      [](LabelTTF* l, const char* v) { l->setFontSize(parseReal(v)); }));
  // There is no separate flag: the stroke counts as enabled while the outline size is above zero.
  addProperty(boolProp<LabelTTF>(
      "StrokeEnable", "false", c, [](LabelTTF* l) { return l->getOutlineSize() > 0; },
      [](LabelTTF* l, bool v) { strokeEnable(l, v); }));
  // The current outline size is handed back along with the new colour, so this property does not
  // pick a width itself; that is left to "StrokeEnable".
  addProperty(make<LabelTTF>(
      "StrokeColor", "FF4F2700", true, Property::kShowText, c,
      [](LabelTTF* l) { return writeRGBA(l->getOutlineColor()); },
      [](LabelTTF* l, const char* v) { l->enableOutline(parseRGBA(v), l->getOutlineSize()); }));
  addProperty(boolProp<LabelTTF>(
      "UnderLineEnable", "false", c, [](LabelTTF* l) { return l->isUnderline(); },
      [](LabelTTF* l, bool v) { l->setUnderline(v); }));
  addColourProps(this, c, "false", Property::kShowBool);
}

void Scale9SpritePropertySet::Init() {
  NodePropertySet::Init();
  const int c = Property::kClassKind;
  using engine::Scale9Sprite;
  // For a plain picture file, ImageScale9Sprite::loadImage passes the sprite's current insets to
  // initWithSpriteFrame, so insets set before the picture are used with it. The sorted name order
  // has "CapInsets" ahead of "Image", which gives that order to a caller walking it.
  addProperty(make<Scale9Sprite>(
      "CapInsets", "{{0, 0},{0, 0}}", true, Property::kShowText, c,
      [](Scale9Sprite* s) { return writeRect(s->getCapInsets()); },
      [](Scale9Sprite* s, const char* v) { s->setCapInsets(parseRect(v)); }));
  // Shown as text instead of as a switch; only the reported show type differs, and the value still
  // goes through the bool forms.
  addColourProps(this, c, "false", Property::kShowText);
  addProperty(imageProp<ImageScale9Sprite>(
      "Image", [](ImageScale9Sprite* s) { return s->getImageText(); },
      [](ImageScale9Sprite* s, const char* v) { s->loadImage(v); }));
}

void ButtonPropertySet::Init() {
  ControlPropertySet::Init();
  const int c = Property::kClassKind;
  using engine::ControlButton;
  addProperty(boolProp<ControlButton>(
      "AdjustBackgroundImage", "false", c,
      [](ControlButton* b) { return b->doesAdjustBackgroundImage(); },
      [](ControlButton* b, bool v) { b->setAdjustBackgroundImage(v); }));
  addProperty(boolProp<ControlButton>(
      "ZoomOnTouchDown", "true", c, [](ControlButton* b) { return b->getZoomOnTouchDown(); },
      [](ControlButton* b, bool v) { b->setZoomOnTouchDown(v); }));
  addProperty(make<ControlButton>(
      "LabelAnchorPoint", "{0.5, 0.5}", true, Property::kShowText, c,
      [](ControlButton* b) { return writePoint(b->getLabelAnchorPoint()); },
      [](ControlButton* b, const char* v) { b->setLabelAnchorPoint(parsePoint(v)); }));
  // setMargins takes both margins at once, so each margin property passes the other's current
  // value to preserve it. With margins 8 and 2, setting "HorizontalMargin" to 10 calls
  // setMargins(10, 2).
  addProperty(intProp<ControlButton>(
      "HorizontalMargin", "8", c, [](ControlButton* b) { return b->getHorizontalOrigin(); },
      [](ControlButton* b, int v) { b->setMargins(v, b->getVerticalMargin()); }));
  addProperty(intProp<ControlButton>(
      "VerticalMargin", "2", c, [](ControlButton* b) { return b->getVerticalMargin(); },
      [](ControlButton* b, int v) { b->setMargins(b->getHorizontalOrigin(), v); }));
  addProperty(textProp<ControlButton>(
      "StateNormalTitle", "", c, [](ControlButton* b) { return b->getTitleForState(kNormal); },
      [](ControlButton* b, const char* v) { b->setTitleForState(v, kNormal); }));
  addProperty(textProp<ControlButton>(
      "StateNormalTitleFont", "Helvetica", c,
      [](ControlButton* b) { return b->getTitleTTFForState(kNormal); },
      [](ControlButton* b, const char* v) { b->setTitleTTFForState(v, kNormal); }));
  addProperty(make<ControlButton>(
      "StateNormalTitleColor", "FFFFFFFF", true, Property::kShowText, c,
      [](ControlButton* b) { return writeRGB(b->getTitleColorForState(kNormal)); },
      [](ControlButton* b, const char* v) { b->setTitleColorForState(parseRGB(v), kNormal); }));
  // The empty default matches no written number, so a size that reads back as digits counts as
  // changed.
  addProperty(make<ControlButton>(
      "StateNormalTitleSize", "", true, Property::kShowText, c,
      [](ControlButton* b) { return writeReal(b->getTitleTTFSizeForState(kNormal)); },
      [](ControlButton* b, const char* v) { b->setTitleTTFSizeForState(parseReal(v), kNormal); }));
  addProperty(imageProp<ControlButton>(
      "StateNormalBackgroundSprite", [](ControlButton* b) { return ownBackgroundText(b, kNormal); },
      [](ControlButton* b, const char* v) {
        // Each set makes a new 9-slice sprite instead of reloading the present one. create ignores
        // the result of the load, so a picture that is not found still installs a sprite, and that
        // sprite remembers its text for the getter.
        b->setBackgroundSpriteForState(ImageScale9Sprite::create(v), kNormal);
      }));
  // Puts a picture where the text title would be. A title that is a text label reads as empty
  // here, because imageTextOf knows only the two image part classes.
  addProperty(imageProp<ControlButton>(
      "StateNormalResTitle",
      [](ControlButton* b) { return imageTextOf(b->getTitleLabelForState(kNormal)); },
      [](ControlButton* b, const char* v) {
        b->setTitleLabelForState(ImageScale9Sprite::create(v), kNormal);
      }));
  for (int i = 0; i < 3; ++i) {
    // Copied into a local that the lambdas capture by value, since they run long after the loop
    // has ended.
    const int state = kStateValues[i];
    // For i = 0 this gives "StateSelectedBackgroundSprite". The string lives for one pass only,
    // which is enough because Property keeps its own copy of the name.
    std::string name = std::string("State") + kStateNames[i] + "BackgroundSprite";
    addProperty(imageProp<ControlButton>(
        name.c_str(), [state](ControlButton* b) { return ownBackgroundText(b, state); },
        [state](ControlButton* b, const char* v) {
          b->setBackgroundSpriteForState(ImageScale9Sprite::create(v), state);
        }));
  }
  addProperty(make<ControlButton>(
      "TitleStrokeColor", "00000000", true, Property::kShowText, c,
      [](ControlButton* b) {
        engine::LabelTTF* l = normalTitleLabel(b);
        // Without a text label the getter returns the same text as the default, so a button with a
        // picture title has no stroke colour to save.
        return l ? writeRGBA(l->getOutlineColor()) : std::string("00000000");
      },
      [](ControlButton* b, const char* v) {
        // As with the label's stroke colour, the width is handed back unchanged; a button without
        // a text title ignores the colour.
        if (engine::LabelTTF* l = normalTitleLabel(b))
          l->enableOutline(parseRGBA(v), l->getOutlineSize());
      }));
  addProperty(make<ControlButton>(
      "TitleStrokeEnable", "false", true, Property::kShowBool, c,
      [](ControlButton* b) {
        engine::LabelTTF* l = normalTitleLabel(b);
        // A missing text label reads as "false", the default, instead of as empty text.
        return writeBool(l && l->getOutlineSize() > 0);
      },
      [](ControlButton* b, const char* v) {
        if (engine::LabelTTF* l = normalTitleLabel(b)) strokeEnable(l, parseBool(v));
      }));
}

void CheckButtonPropertySet::Init() {
  ControlPropertySet::Init();
  const int c = Property::kClassKind;
  // The check button's pictures are plain ImageSprites, whereas the push button's are 9-slice
  // parts.
  addProperty(imageProp<ControlCheckButton>(
      "SelectedSprite", [](ControlCheckButton* b) { return imageTextOf(b->getSelectedSprite()); },
      [](ControlCheckButton* b, const char* v) { b->setSelectedSprite(ImageSprite::create(v)); }));
  addProperty(intProp<ControlCheckButton>(
      "TextInterval", "2", c, [](ControlCheckButton* b) { return b->getTextInterval(); },
      [](ControlCheckButton* b, int v) { b->setTextInterval(v); }));
  addProperty(textProp<ControlCheckButton>(
      "StateNormalTitle", "", c, [](ControlCheckButton* b) { return b->getTitleForState(kNormal); },
      [](ControlCheckButton* b, const char* v) { b->setTitleForState(v, kNormal); }));
  addProperty(textProp<ControlCheckButton>(
      "StateNormalTitleFont", "Helvetica", c,
      [](ControlCheckButton* b) { return b->getTitleTTFForState(kNormal); },
      [](ControlCheckButton* b, const char* v) { b->setTitleTTFForState(v, kNormal); }));
  addProperty(make<ControlCheckButton>(
      "StateNormalTitleColor", "FFFFFFFF", true, Property::kShowText, c,
      [](ControlCheckButton* b) {
        engine::Color3B rgb = b->getTitleColorForState(kNormal);
        Node* title = b->getTitleLabelForState(kNormal);
        // The text joins two sources: the colour comes from the button's normal state and the
        // alpha from the title label's opacity. A red title at opacity 128 is written from (255,
        // 0, 0, 128); with no title the alpha is 255.
        return writeRGBA(engine::Color4B(rgb.r, rgb.g, rgb.b, title ? title->getOpacity() : 255));
      },
      [](ControlCheckButton* b, const char* v) {
        engine::Color4B rgba = parseRGBA(v);
        b->setTitleColorForState(engine::Color3B(rgba.r, rgba.g, rgba.b), kNormal);
        // The button's title colour has no alpha, so the fourth component goes onto the label
        // itself. If there is no title yet, the colour is still set but the alpha is lost, so a
        // title should exist before this is applied.
        if (Node* title = b->getTitleLabelForState(kNormal)) title->setOpacity(rgba.a);
      }));
  addProperty(make<ControlCheckButton>(
      "StateNormalTitleSize", "", true, Property::kShowText, c,
      [](ControlCheckButton* b) { return writeReal(b->getTitleTTFSizeForState(kNormal)); },
      [](ControlCheckButton* b, const char* v) {
        b->setTitleTTFSizeForState(parseReal(v), kNormal);
      }));
  // Names and states pair up by index, as in the button's arrays, but here the normal state is
  // part of the loop because its property is built in the same way as the others.
  const char* const names[] = {"Normal", "Selected", "Highlighted", "Disabled"};
  const int states[] = {kNormal, engine::Control::kStateSelected,
                        engine::Control::kStateHighlighted, engine::Control::kStateDisabled};
  for (int i = 0; i < 4; ++i) {
    const int state = states[i];
    std::string name = std::string("State") + names[i] + "BackgroundSprite";
    addProperty(imageProp<ControlCheckButton>(
        name.c_str(), [state](ControlCheckButton* b) { return ownBackgroundText(b, state); },
        [state](ControlCheckButton* b, const char* v) {
          b->setBackgroundSpriteForState(ImageSprite::create(v), state);
        }));
  }
}

namespace {
Property* groupProperty() {
  // Each call makes a new object, since each set owns and deletes its properties. The group is
  // reached by a cast from Node to the radio interface, so one builder serves both the
  // check-button radio and the button radio, which share no closer set than the control's.
  return make<Node>(
      "GroupIDProperty", "1", true, Property::kShowText, Property::kClassKind,
      [](Node* n) {
        auto* r = dynamic_cast<ControlRadioProtocal*>(n);
        return r ? writeInt(r->getGroupID()) : std::string();
      },
      [](Node* n, const char* v) {
        if (auto* r = dynamic_cast<ControlRadioProtocal*>(n)) r->setGroupID(parseInt(v));
      });
}
}  // namespace

void RadioButtonPropertySet::Init() {
  CheckButtonPropertySet::Init();
  addProperty(groupProperty());
}

void RadioButtonExPropertySet::Init() {
  // This radio kind takes the push button's properties, so its backgrounds are 9-slice parts,
  // where the other radio kind has the check button's plain sprites.
  ButtonPropertySet::Init();
  addProperty(groupProperty());
}

void EditboxPropertySet::Init() {
  // An edit box takes the button's whole table, including its titles and state backgrounds; the
  // entries below add only the text input.
  ButtonPropertySet::Init();
  const int c = Property::kClassKind;
  using engine::EditBox;
  addProperty(textProp<EditBox>(
      "Text", "", c, [](EditBox* e) { return e->getText(); },
      [](EditBox* e, const char* v) { e->setText(v); }));
  addProperty(textProp<EditBox>(
      "PlaceHolder", "", c, [](EditBox* e) { return e->getPlaceHolder(); },
      [](EditBox* e, const char* v) { e->setPlaceHolder(v); }));
  // The fallback is 0, so a text that matches none of the names selects
  // "kEditBoxInputFlagPassword", although the default is "kEditBoxInputFlagSensitive".
  addProperty(choiceProp<EditBox>(
      "InputFlag", "kEditBoxInputFlagSensitive", c,
      {"kEditBoxInputFlagPassword", "kEditBoxInputFlagSensitive",
       "kEditBoxInputFlagInitialCapsWord", "kEditBoxInputFlagInitialCapsSentence",
       "kEditBoxInputFlagInitialCapsAllCharacters"},
      [](EditBox* e) { return e->getInputFlag(); }, [](EditBox* e, int v) { e->setInputFlag(v); },
      0));
  // Static, so the getters below can use the lists without capturing them, at whatever time they
  // run after Init has returned.
  static const std::vector<std::string> kModes = {
      "kEditBoxInputModeAny",         "kEditBoxInputModeEmailAddr", "kEditBoxInputModeNumeric",
      "kEditBoxInputModePhoneNumber", "kEditBoxInputModeUrl",       "kEditBoxInputModeDecimal",
      "kEditBoxInputModeSingleLine"};
  static const std::vector<std::string> kReturns = {
      "kKeyboardReturnTypeDefault", "kKeyboardReturnTypeDone", "kKeyboardReturnTypeSend",
      "kKeyboardReturnTypeSearch", "kKeyboardReturnTypeGo"};
  auto nameOf = [](const std::vector<std::string>& names, int i) {
    // A number outside the list is written as digits instead of being lost: with the seven modes,
    // 2 reads "kEditBoxInputModeNumeric" and 7 reads "7".
    return i >= 0 && i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)]
                                                        : std::to_string(i);
  };
  // Set from the text as an integer (a name therefore sets 0), read back as a name.
  addProperty(make<EditBox>(
      "InputMode", "kEditBoxInputModeSingleLine", true, Property::kShowText, c,
      [nameOf](EditBox* e) { return nameOf(kModes, e->getInputMode()); },
      [](EditBox* e, const char* v) { e->setInputMode(parseInt(v)); }));
  // Follows the same scheme as "InputMode": the text "3" sets 3, which reads back as
  // "kKeyboardReturnTypeSearch".
  addProperty(make<EditBox>(
      "ReturnType", "kKeyboardReturnTypeDefault", true, Property::kShowText, c,
      [nameOf](EditBox* e) { return nameOf(kReturns, e->getReturnType()); },
      [](EditBox* e, const char* v) { e->setReturnType(parseInt(v)); }));
  addProperty(intProp<EditBox>(
      "MaxLength", "0", c, [](EditBox* e) { return e->getMaxLength(); },
      [](EditBox* e, int v) { e->setMaxLength(v); }));
}

void SwitchPropertySet::Init() {
  ControlPropertySet::Init();
  addProperty(boolProp<engine::ControlSwitch>(
      "On", "true", Property::kClassKind, [](engine::ControlSwitch* s) { return s->isOn(); },
      [](engine::ControlSwitch* s, bool v) { s->setOn(v); }));
}

void SliderPropertySet::Init() {
  ControlPropertySet::Init();
  const int c = Property::kClassKind;
  using engine::ControlSlider;
  // In sorted name order "Value" comes after the maximum and minimum properties, so a caller that
  // walks the names that way has set the limits before the value arrives.
  addProperty(realProp<ControlSlider>(
      "Value", "0.0", c, [](ControlSlider* s) { return s->getValue(); },
      [](ControlSlider* s, float v) { s->setValue(v); }));
  addProperty(make<ControlSlider>(
      "AsProgress", "0.0", true, Property::kShowBool, c,
      [](ControlSlider*) { return std::string("false"); }, [](ControlSlider*, const char*) {}));
  addProperty(realProp<ControlSlider>(
      "MaximumValue", "1.0", c, [](ControlSlider* s) { return s->getMaximumValue(); },
      [](ControlSlider* s, float v) { s->setMaximumValue(v); }));
  addProperty(realProp<ControlSlider>(
      "MinimumValue", "0.0", c, [](ControlSlider* s) { return s->getMinimumValue(); },
      [](ControlSlider* s, float v) { s->setMinimumValue(v); }));
  addProperty(realProp<ControlSlider>(
      "MaximumAllowedValue", "1.0", c, [](ControlSlider* s) { return s->getMaximumAllowedValue(); },
      [](ControlSlider* s, float v) { s->setMaximumAllowedValue(v); }));
  addProperty(realProp<ControlSlider>(
      "MinimumAllowedValue", "0.0", c, [](ControlSlider* s) { return s->getMinimumAllowedValue(); },
      [](ControlSlider* s, float v) { s->setMinimumAllowedValue(v); }));
  // The three slider pictures are replaced by new ImageSprites on each set. Reading gives empty
  // text for a part of another class, since only the image parts remember what they were loaded
  // from.
  addProperty(imageProp<ControlSlider>(
      "ThumbSprite", [](ControlSlider* s) { return imageTextOf(s->getThumbSprite()); },
      [](ControlSlider* s, const char* v) { s->setThumbSprite(ImageSprite::create(v)); }));
  addProperty(imageProp<ControlSlider>(
      "ProgressSprite", [](ControlSlider* s) { return imageTextOf(s->getProgressSprite()); },
      [](ControlSlider* s, const char* v) { s->setProgressSprite(ImageSprite::create(v)); }));
  addProperty(imageProp<ControlSlider>(
      "BackgroundSprite", [](ControlSlider* s) { return imageTextOf(s->getBackgroundSprite()); },
      [](ControlSlider* s, const char* v) { s->setBackgroundSprite(ImageSprite::create(v)); }));
}

void ScrollViewPropertySet::Init() {
  ControlPropertySet::Init();
  const int c = Property::kClassKind;
  using engine::TableView;
  // Not marked as saved: the scroll position can be read and set by name, but isWriteXml is false
  // for it.
  addProperty(make<TableView>(
      "ContentOffset", "{0.0, 0.0}", false, Property::kShowText, c,
      [](TableView* t) { return writePoint(t->getContentOffset()); },
      [](TableView* t, const char* v) { t->setContentOffset(parsePoint(v)); }));
  addProperty(realProp<TableView>(
      "ZoomScale", "1.0", c, [](TableView* t) { return t->getZoomScale(); },
      [](TableView* t, float v) { t->setZoomScale(v); }));
  // The names are listed by the direction's number: "kScrollViewDirectionVertical" is entry 1 and
  // sets 1. An unknown text leaves the direction alone.
  addProperty(choiceProp<TableView>(
      "Direction", "kScrollViewDirectionVertical", c,
      {"kScrollViewDirectionHorizontal", "kScrollViewDirectionVertical",
       "kScrollViewDirectionBoth"},
      [](TableView* t) { return t->getDirection(); },
      [](TableView* t, int v) { t->setDirection(v); }, -1));
  addProperty(choiceProp<TableView>(
      "VerticalFillOrder", "kTableViewFillTopDown", c,
      {"kTableViewFillTopDown", "kTableViewFillBottomUp"},
      [](TableView* t) { return t->getVerticalFillOrder(); },
      [](TableView* t, int v) { t->setVerticalFillOrder(v); }, -1));
  // The default is empty, which no written size matches, so a cell size that reads back as text
  // counts as changed.
  addProperty(make<TableView>(
      "CellSize", "", true, Property::kShowText, c,
      [](TableView* t) { return writeSize(t->getCellSize()); },
      [](TableView* t, const char* v) { t->setCellSize(parseSize(v)); }));
  addProperty(intProp<TableView>(
      "CellNum", "1", c, [](TableView* t) { return t->getCellNum(); },
      [](TableView* t, int v) { t->setCellNum(v); }));
}

void RichLabelPropertySet::Init() {
  ControlPropertySet::Init();
  const int c = Property::kClassKind;
  addProperty(textProp<ControlRichLabel>(
      "String", "true", c, [](ControlRichLabel* l) { return l->getString(); },
      [](ControlRichLabel* l, const char* v) { l->setString(v); }));
  // Constant: it reads "Helvetica", which equals its default, so a rich label never reports this
  // property as changed, and another font name is dropped.
  addProperty(textProp<ControlRichLabel>(
      "DefaultFontName", "Helvetica", c, [](ControlRichLabel*) { return std::string("Helvetica"); },
      [](ControlRichLabel*, const char*) {}));
  addProperty(make<ControlRichLabel>(
      "DefaultFontSize", "20", true, Property::kShowText, c,
      [](ControlRichLabel* l) { return writeReal(l->getDefaultFontSize()); },
      [](ControlRichLabel* l, const char* v) { l->setDefaultFontSize(parseReal(v)); }));
}

}  // namespace gui
