// Layout documents: building, registration, copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/control_button.h"
#include "engine/gui/table_view.h"
#include "gui/layout/control_handle_auxiliary.h"
#include "gui/layout/control_layout_auxiliary.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using gui::ControlLayoutAuxiliary;

// Feeds small XML layout documents to the layout builder and checks which named controls come out,
// how the name registry treats duplicates and destroyed controls, and how controls are copied
// under new names. build() keeps the document bytes and the parse result in the fixture, so a test
// reads built right after the call, then asks the returned layout for controls by name. The
// layouts come from create() and are used within one frame, except where a test retains its own.
class LayoutTest : public guitest::GuiTest {
 protected:
  // Returns the layout even when parsing failed, so tests for broken input can still query it.
  // Another call replaces both buffer and built.
  ControlLayoutAuxiliary* build(const std::string& xml) {
    ControlLayoutAuxiliary* layout = ControlLayoutAuxiliary::create();
    buffer.assign(xml.begin(), xml.end());
    buffer.push_back('\0');
    // The length leaves out the appended terminator. The terminator also keeps data() pointing at
    // a real byte when the document is empty.
    built = layout->createLayoutAuxiliaryByData(buffer.data(), static_cast<int>(xml.size()));
    return layout;
  }
  std::vector<char> buffer;
  bool built = false;
};

// Two top-level windows compete for root and b, the later one, wins. The nested hint hangs under a
// instead.
TEST_F(LayoutTest, WindowsRegisterAndTheLastTopWindowIsTheRoot) {
  ControlLayoutAuxiliary* l = build(
      "<Layout><Window Type='ControlButton' Name='a'>"
      "<Property Name='Position' Value='{100.0, 50.0}'/>"
      "<Window Type='LabelTTF' Name='hint'/></Window>"
      "<Window Type='Node' Name='b'/></Layout>");
  ASSERT_TRUE(built);
  ASSERT_NE(l->getControl("a"), nullptr);
  EXPECT_EQ(l->getRootCtrl(), l->getControl("b"));
  EXPECT_EQ(l->getControl("a")->getPosition(), engine::Vec2(100, 50));
  EXPECT_EQ(l->getControl("hint")->getParent(), l->getControl("a"));
  EXPECT_EQ(l->getControl("a")->getName(), "a");
}

TEST_F(LayoutTest, RefusedWindowsAreReportedAndSkippedWithTheirChildren) {
  // Must exist before build(), because the refusals are logged while the document is being parsed.
  testsupport::LogCapture log;
  ControlLayoutAuxiliary* l = build(
      "<L><Window Type='ControlSwitch' Name='sw'/>"
      "<Window Type='Node' Name='dup'><Window Type='Node' Name='first_child'/></Window>"
      "<Window Type='ControlButton' Name='dup'><Window Type='Node' Name='lost'/></Window>"
      "<Window Type='Nonsense' Name='odd'/></L>");
  EXPECT_TRUE(log.contains("Parse Layout File Error!WindowName[sw]"));
  EXPECT_TRUE(log.contains("Parse Layout File Error!WindowName[dup]"));
  EXPECT_TRUE(log.contains("Parse Layout File Error!WindowName[odd]"));
  EXPECT_EQ(l->getControl("sw"), nullptr);
  // 16 is the type of the Node that came first, so the later ControlButton of the same name did
  // not replace it.
  EXPECT_EQ(l->getControl("dup")->getGUIType(), 16);
  EXPECT_EQ(l->getControl("lost"), nullptr);
  EXPECT_NE(l->getControl("first_child"), nullptr);
}

// Wnd and Prop work like Window and Property, while the lower-case window is ignored. A property
// outside a window and an unknown property name do not stop w from being built.
TEST_F(LayoutTest, ElementsAreToldApartByTheirFirstLetter) {
  ControlLayoutAuxiliary* l = build(
      "<L><Property Name='Visible' Value='false'/>"
      "<Wnd Type='ControlButton' Name='w'>"
      "<Prop Name='Visible' Value='false'/><Prop Name='NoSuchThing' Value='1'/></Wnd>"
      "<window Type='Node' Name='lower'/></L>");
  ASSERT_NE(l->getControl("w"), nullptr);
  EXPECT_FALSE(l->getControl("w")->isVisible());
  EXPECT_EQ(l->getControl("lower"), nullptr);
}

TEST_F(LayoutTest, WindowsInsideAScrollViewGoToItsFirstCell) {
  ControlLayoutAuxiliary* l = build(
      "<L><Window Type='ControlScrollView' Name='list'><Property Name='CellNum' Value='3'/>"
      "<Window Type='Node' Name='row'/></Window></L>");
  auto* table = dynamic_cast<engine::TableView*>(l->getControl("list"));
  ASSERT_NE(table, nullptr);
  // The parent is cell 0 out of three, not the view itself.
  EXPECT_EQ(l->getControl("row")->getParent(), table->cellAtIndex(0));
}

TEST_F(LayoutTest, MalformedDocumentsBuildNothing) {
  testsupport::LogCapture log;
  // The Window is still open when L closes. Nothing is registered, not even x, which was read
  // before the error.
  ControlLayoutAuxiliary* l = build("<L><Window Type='Node' Name='x'></L>");
  EXPECT_FALSE(built);
  EXPECT_EQ(l->getControl("x"), nullptr);
  EXPECT_TRUE(log.mentions("is not a well-formed document"));
  build("");
  EXPECT_FALSE(built);
}

TEST_F(LayoutTest, RegistryKeepsTheFirstAndDropsDestroyedControls) {
  ControlLayoutAuxiliary* l = ControlLayoutAuxiliary::create();
  l->retain();  // outlives the frame below
  engine::Node* first = engine::Node::create();
  // This reference alone keeps the node alive once the pool drains, so releasing it below leaves
  // the registry as the last one to know the node.
  first->retain();
  l->addControl("n", first);
  l->addControl("n", engine::Node::create());
  EXPECT_EQ(l->getControl("n"), first);
  EXPECT_FALSE(l->isControlPresent(nullptr));
  // A registered control that goes away is no longer returned.
  first->release();
  frame();  // the autorelease pool lets go of it
  // The registry does not keep its controls alive. The second node, refused under the same name,
  // does not take the free place either.
  EXPECT_EQ(l->getControl("n"), nullptr);
  EXPECT_FALSE(l->isControlPresent("n"));

  engine::Node* root = engine::Node::create();
  l->setRootCtrl(root);
  // Read after the first call, so it includes whatever that call took. Setting the same root again
  // must leave the count balanced.
  const unsigned before = root->getReferenceCount();
  l->setRootCtrl(root);
  EXPECT_EQ(root->getReferenceCount(), before);
  l->release();
}

TEST_F(LayoutTest, CopiesAreNamedBySuffixAndSkipPlainNodes) {
  ControlLayoutAuxiliary* l = build(
      "<L><Window Type='ControlButton' Name='ok'>"
      "<Property Name='Position' Value='{7, 9}'/><Property Name='StateNormalTitle' Value='OK'/>"
      "<Window Type='LabelTTF' Name='tip'/></Window></L>");
  engine::Node* ok = l->getControl("ok");
  ok->addChild(engine::Node::create());  // no GUIType: not copied
  ControlLayoutAuxiliary* into = ControlLayoutAuxiliary::create();
  engine::Node* copy = nullptr;
  ASSERT_TRUE(gui::ControlHandleAuxiliary::CopyControl(ok, &copy, "2", into));
  EXPECT_EQ(copy->getName(), "ok_2");
  EXPECT_EQ(copy->getPosition(), engine::Vec2(7, 9));
  EXPECT_EQ(static_cast<engine::ControlButton*>(copy)->getTitleForState(1), "OK");
  // The suffix reaches the children too, and they are registered in the target layout.
  EXPECT_NE(into->getControl("tip_2"), nullptr);
  std::size_t gui_children = 0;
  // Children without a GUIType are left out of the count, which leaves the copied tip.
  for (engine::Node* c : copy->getChildren()) gui_children += c->getGUIType() != 0;
  EXPECT_EQ(gui_children, 1u);
  ASSERT_TRUE(gui::ControlHandleAuxiliary::CopyControl(ok, &copy, "", nullptr));
  EXPECT_EQ(copy->getName(), "ok_copy");
  // A cut keeps the name as it was, unlike a copy.
  ASSERT_TRUE(gui::ControlHandleAuxiliary::CutControl(ok, &copy, nullptr));
  EXPECT_EQ(copy->getName(), "ok");
  EXPECT_FALSE(
      gui::ControlHandleAuxiliary::CopyControl(engine::Node::create(), &copy, "x", nullptr));
}

TEST_F(LayoutTest, UnnamedCopiesGetDistinctNames) {
  engine::Node* unnamed = engine::Node::create();
  // Without a type the node would be refused as a copy source.
  unnamed->setGUIType(16);
  ControlLayoutAuxiliary* into = ControlLayoutAuxiliary::create();
  engine::Node *a = nullptr, *b = nullptr;
  gui::ControlHandleAuxiliary::CopyControl(unnamed, &a, "", into);
  gui::ControlHandleAuxiliary::CopyControl(unnamed, &b, "", into);
  EXPECT_NE(a->getName(), b->getName());
  // The registry keeps one control per name, so equal names would give a count of 1.
  EXPECT_EQ(into->getControlCount(), 2u);
}

}  // namespace
