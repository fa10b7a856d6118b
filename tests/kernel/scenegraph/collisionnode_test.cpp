/*
 * Tests how a collision node delivers contacts, selects its pivot sheet and keeps its physics body
 * in step with its transform. The contact tests queue records with AddContactPointInfo, call
 * Update and read what the receivers' handlers left in s_deliveries. The sheet tests compare the
 * node's sheet id and mask with the user lists of book and sheet and with the applications logged
 * in m_books. The physics tests put actors in the node's body with AddActor, then compare poses,
 * masks and PhysX actors, which exist only once the node's physics has been rebuilt.
 */
#include "kernel/scenegraph/collisionnode.h"

#include <string>
#include <utility>
#include <vector>

#include "kernel/assets/book/pivotsheet.h"
#include "kernel/collision/physx/physx_charactercontroller.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/collisionfixture.h"
#include "tests/support/logcapture.h"

namespace {

// Compared as a whole, so the two blanks and the newline at the end count. The argument is shown
// in lower case although the check ignores case.
const char kSignatureWarning[] =
    "[Script Runtime] SubscribeToCollisionInfo: Signature of callback method should be \"<message "
    "name>(physicscontactinfo)\"  \n";

using Users = std::vector<std::pair<Entity*, uint32_t>>;

class CollisionNodeTest : public CollisionNodeFixture {
protected:
  // The book's users with the references each holds (the fixture's own
  // reference records nobody).
  static Users UsersOf(PivotBook* book) {
    // Comparing the full list of pairs also catches an unexpected extra user or a reference taken
    // twice.
    Users users;
    for (int i = 0; i < book->GetUserCount(); ++i) users.emplace_back(book->GetUser(i).entity, book->GetUser(i).count);
    return users;
  }
  // An entity that does not cast to a sheet gives an empty list, the same result as a sheet
  // without users.
  static std::vector<Node*> SheetUsers(Entity* sheet) {
    std::vector<Node*> users;
    Sheet* s = CastToSheet(sheet);
    for (int i = 0; s && i < s->GetUserCount(); ++i) users.push_back(s->GetUser(i));
    return users;
  }
  // The node takes over the record when it is passed to AddContactPointInfo. x marks the contact
  // in several fields: Contact(2, 2.0f) has point (2, 1, 2), t 1 and motion (3, 2, 4), so a
  // mixed-up field shows in the delivery.
  PhysicsContactRecord* Contact(int type, float x, Entity* actorA = nullptr) {
    PhysicsContactRecord* r = NewContactRecord();
    r->type = type;
    r->actorA = actorA;
    r->actorB = nullptr;
    r->point = Vector(x, 1.0f, 2.0f);
    r->normal = Vector(0.0f, 1.0f, 0.0f);
    r->t = x * 0.5f;
    r->motionOrForce = Vector(3.0f, x, 4.0f);
    return r;
  }
  // Lists one receiver's deliveries in order as message@x, for example "OnHit@7". x is cut to an
  // integer, so contacts should use distinct whole numbers.
  static std::vector<std::string> Messages(Entity* receiver) {
    std::vector<std::string> out;
    for (const Delivery& d : s_deliveries)
      if (d.receiver == receiver) out.push_back(d.message + "@" + std::to_string(static_cast<int>(d.point.x)));
    return out;
  }
};

// ---------------------------------------------------------------- subscriptions

TEST(SignatureHasArgumentTest, ComparesTheTrimmedArgumentListWithoutCase) {
  // The whole text between the parentheses must equal the argument, so an extra ", number" fails,
  // as does a missing or reversed parenthesis.
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"OnHit(physicscontactinfo)", true},
      {"OnHit( PhysicsContactInfo )", true},
      {"OnHit(PHYSICSCONTACTINFO)", true},
      {"OnHit(number)", false},
      {"OnHit(physicscontactinfo, number)", false},
      {"OnHit physicscontactinfo", false},
      {"OnHit(physicscontactinfo", false},
      {"OnHit)physicscontactinfo(", false},
      {"OnHit()", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, SignatureHasArgument(c.text, "physicscontactinfo")) << c.text;
}

TEST_F(CollisionNodeTest, ACallbackWithAnotherArgumentIsRefusedWithTheWarning) {
  CollisionNode* node = MakeNode();
  Entity* receiver = MakeReceiver();
  LogCapture log;
  EXPECT_FALSE(node->SubscribeToCollisionInfo(receiver, "OnHit(number)", ""));
  // The first callback is valid here; the wrong second one alone refuses the whole request, and
  // the checks below show that no half-made subscription stays behind.
  EXPECT_FALSE(node->SubscribeToCollisionInfo(receiver, "OnHit(PhysicsContactInfo)", "OnLeave(number)"));
  ASSERT_EQ(2u, log.Warnings().size());
  EXPECT_EQ("SubscribeToCollisionInfo", log.Warnings()[0].identifier);
  EXPECT_EQ(kSignatureWarning, log.Warnings()[0].text);
  EXPECT_FALSE(node->IsSubscribingToCollisionInfo());
  EXPECT_FALSE(node->WantsUpdate());

  // One accepted subscription is enough to make the node want updates and be registered with the
  // scene, which it needs for its contacts to be delivered.
  EXPECT_TRUE(node->SubscribeToCollisionInfo(receiver, "OnHit( PhysicsContactInfo )", ""));
  EXPECT_TRUE(node->WantsUpdate());
  EXPECT_TRUE(m_scene->IsRegistered(node));
  // The expected id is made from the same text, blanks included, that was passed to the
  // subscription.
  EXPECT_EQ(GetMessageId("OnHit( PhysicsContactInfo )"), node->GetSubscribers()[0].addedId);
  EXPECT_EQ(-1, node->GetSubscribers()[0].removedId);
}

TEST_F(CollisionNodeTest, TheSameReceiverAndCallbacksKeepOneSubscription) {
  CollisionNode* node = MakeNode();
  node->SetName("door");
  Entity* receiver = MakeReceiver();
  receiver->SetName("player");
  ASSERT_TRUE(node->SubscribeToCollisionInfo(receiver, "OnHit(PhysicsContactInfo)", ""));
  // Capturing starts after the first subscription, so the log holds nothing but the refused
  // request's message.
  LogCapture log;
  EXPECT_FALSE(node->SubscribeToCollisionInfo(receiver, "OnHit(PhysicsContactInfo)", ""));
  EXPECT_EQ(1, node->GetSubscribers().Count());
  const std::string expected = "[Script Runtime] SubscribeToCollisionInfo: Collision callback with sender=door(" +
                               std::to_string(node->GetSessionID()) + ") and receiver=player(" +
                               std::to_string(receiver->GetSessionID()) +
                               ") already exists. Ignoring subscription request";
  EXPECT_EQ(expected, log.Text());

  // Another leave callback makes this a different subscription, since the receiver and both
  // callbacks together identify one. The receiver then has two entries, and a single contact
  // reaches its OnHit twice.
  EXPECT_TRUE(node->SubscribeToCollisionInfo(receiver, "OnHit(PhysicsContactInfo)", "OnLeave(PhysicsContactInfo)"));
  EXPECT_EQ(2, node->GetSubscribers().Count());
  node->AddContactPointInfo(Contact(1, 7.0f));
  node->Update();
  EXPECT_EQ((std::vector<std::string>{"OnHit@7", "OnHit@7"}), Messages(receiver));
}

TEST_F(CollisionNodeTest, FirstContactSubscribersGetTheFirstOthersEveryContactInOrder) {
  CollisionNode* node = MakeNode();
  Entity* first = MakeReceiver();
  Entity* addedOnly = MakeReceiver();
  Entity* both = MakeReceiver();
  // The message takes its arguments from cell 0 on because it returns nothing; a message with a
  // result keeps cell 0 for that.
  ValueCell args[3] = {0, 0, 0};
  SetCellPointer(&args[0], first);
  SetCellText(&args[1], "OnHit(PhysicsContactInfo)");
  SetCellText(&args[2], "OnLeave(PhysicsContactInfo)");
  // This receiver names a leave callback too, yet gets only the contact with x = 1, because its
  // list is served with the first pending contact alone.
  ASSERT_TRUE(Send(node, "SubscribeToCollisionInfoFirstContact(entity,string,string)", args));
  ASSERT_TRUE(node->SubscribeToCollisionInfo(addedOnly, "OnHit(PhysicsContactInfo)", ""));
  ASSERT_TRUE(node->SubscribeToCollisionInfo(both, "OnHit(PhysicsContactInfo)", "OnLeave(PhysicsContactInfo)"));

  Physics::Actor* actor = AddActor(node);
  node->AddContactPointInfo(Contact(1, 1.0f, actor));
  node->AddContactPointInfo(Contact(2, 2.0f, actor));
  node->AddContactPointInfo(Contact(3, 3.0f, actor));  // no callback for other types
  // The type 3 record is counted as well: types are sorted out at delivery, not when a contact is
  // queued.
  EXPECT_EQ(3, node->GetPendingContactCount());
  node->Update();

  EXPECT_EQ(0, node->GetPendingContactCount());
  EXPECT_EQ((std::vector<std::string>{"OnHit@1"}), Messages(first));
  EXPECT_EQ((std::vector<std::string>{"OnHit@1"}), Messages(addedOnly));
  EXPECT_EQ((std::vector<std::string>{"OnHit@1", "OnLeave@2"}), Messages(both));
  // One delivery for first, one for addedOnly and two for both make 4, so index 3 is the leave
  // message of the type 2 contact.
  ASSERT_EQ(4u, s_deliveries.size());
  EXPECT_EQ(first, s_deliveries[0].receiver);  // first-contact subscribers come first
  const Delivery& leave = s_deliveries[3];
  EXPECT_EQ(2, leave.type);
  EXPECT_EQ(actor, leave.actorA);
  EXPECT_EQ(nullptr, leave.actorB);
  EXPECT_FLOAT_EQ(1.0f, leave.point.y);
  EXPECT_FLOAT_EQ(2.0f, leave.point.z);
  EXPECT_FLOAT_EQ(1.0f, leave.normal.y);
  // Contact halves x for t, so x = 2 gives 1; the motion's y below is x itself.
  EXPECT_FLOAT_EQ(1.0f, leave.t);
  EXPECT_FLOAT_EQ(3.0f, leave.motion.x);
  EXPECT_FLOAT_EQ(2.0f, leave.motion.y);
  EXPECT_FLOAT_EQ(4.0f, leave.motion.z);

  node->Update();  // nothing pending: nothing delivered again
  EXPECT_EQ(4u, s_deliveries.size());
}

TEST_F(CollisionNodeTest, ADeletedReceiverIsDroppedAtTheNextDelivery) {
  CollisionNode* node = MakeNode();
  Entity* gone = MakeReceiver();
  Entity* stays = MakeReceiver();
  node->SubscribeToCollisionInfo(gone, "OnHit(PhysicsContactInfo)", "");
  // The receiver is put in both lists, so the test shows that each of them is cleared of it.
  node->SubscribeToCollisionInfoFirstContact(gone, "OnHit(PhysicsContactInfo)", "");
  node->SubscribeToCollisionInfo(stays, "OnHit(PhysicsContactInfo)", "");
  DeleteEntity(gone);
  // gone was made first and so is the first element. Without the erase, TearDown would delete it a
  // second time.
  m_receivers.erase(m_receivers.begin());
  node->AddContactPointInfo(Contact(1, 5.0f));
  node->Update();
  // Deleting the receiver does not need an unsubscribe: Update drops the dead entries and still
  // serves the live one.
  EXPECT_EQ(1, node->GetSubscribers().Count());
  EXPECT_EQ(0, node->GetFirstContactSubscribers().Count());
  EXPECT_EQ((std::vector<std::string>{"OnHit@5"}), Messages(stays));
  EXPECT_EQ(1u, s_deliveries.size());
}

TEST_F(CollisionNodeTest, UnsubscribingRemovesEveryEntryOfTheReceiver) {
  CollisionNode* node = MakeNode();
  Entity* a = MakeReceiver();
  Entity* b = MakeReceiver();
  node->SubscribeToCollisionInfo(a, "OnHit(PhysicsContactInfo)", "");
  node->SubscribeToCollisionInfo(b, "OnHit(PhysicsContactInfo)", "");
  // a's two entries stand on either side of b's, so removal must carry on past the first match and
  // keep the one between.
  node->SubscribeToCollisionInfo(a, "OnHit(PhysicsContactInfo)", "OnLeave(PhysicsContactInfo)");
  node->SubscribeToCollisionInfoFirstContact(a, "OnHit(PhysicsContactInfo)", "");
  ValueCell arg = 0;
  SetCellPointer(&arg, a);
  ASSERT_TRUE(Send(node, "UnsubscribeFromCollisionInfo(entity)", &arg));
  ASSERT_EQ(1, node->GetSubscribers().Count());
  EXPECT_EQ(b, node->GetSubscribers()[0].receiver.Get());
  // The first-contact list is separate, and the plain unsubscribe leaves it alone.
  EXPECT_EQ(1, node->GetFirstContactSubscribers().Count());
  node->UnsubscribeFromCollisionInfo(b);
  node->UnsubscribeFromCollisionInfoFirstContact(a);
  // The node stops wanting updates and leaves the scene's register once both lists are empty.
  EXPECT_FALSE(node->WantsUpdate());
  EXPECT_FALSE(m_scene->IsRegistered(node));
}

TEST_F(CollisionNodeTest, AContactNobodyWaitsForIsFreedWithTheWarning) {
  CollisionNode* node = MakeNode();
  node->SetName("crate");
  LogCapture log;
  // The two calls each break one condition: here the node is enabled but has no subscriber,
  // further down it has a subscriber but is disabled. Either is enough to turn the record away.
  node->AddContactPointInfo(Contact(1, 1.0f));
  Entity* receiver = MakeReceiver();
  node->SubscribeToCollisionInfo(receiver, "OnHit(PhysicsContactInfo)", "");
  node->SetEnabled(false);
  node->AddContactPointInfo(Contact(1, 2.0f));
  EXPECT_EQ(0, node->GetPendingContactCount());
  ASSERT_EQ(2u, log.Warnings().size());
  EXPECT_EQ(
      "CollisionNode::AddContactPointInfo() called without first ensuring that node: IsSubscribingToCollisionInfo() "
      "'0' and IsEnabled() '1' (Node: 'crate')",
      log.Warnings()[0].text);
  EXPECT_EQ(
      "CollisionNode::AddContactPointInfo() called without first ensuring that node: IsSubscribingToCollisionInfo() "
      "'1' and IsEnabled() '0' (Node: 'crate')",
      log.Warnings()[1].text);
}

TEST_F(CollisionNodeTest, PendingContactsAreFreedWithTheNode) {
  CollisionNode* node = MakeNode();
  node->SubscribeToCollisionInfo(MakeReceiver(), "OnHit(PhysicsContactInfo)", "");
  node->AddContactPointInfo(Contact(1, 1.0f));
  Delete(node);  // the leak checker sees a record left behind
  // Deleting the node discards its queue; it does not deliver what was still pending.
  EXPECT_TRUE(s_deliveries.empty());
}

// ---------------------------------------------------------------- pivot sheets

TEST_F(CollisionNodeTest, ANewNodeUsesTheDefaultBooksFirstSheet) {
  CollisionNode* node = MakeNode();
  // The node is the only named user, with one reference; the fixture's own reference has no entity
  // and does not appear.
  EXPECT_EQ(Users({{node, 1}}), UsersOf(m_defaultBook));
  EXPECT_EQ(m_defaultSheetId, node->GetPivotSheetID());
  Entity* sheet = node->GetPivotSheet();
  ASSERT_NE(nullptr, sheet);
  EXPECT_EQ(PivotBookKit::SheetOf(m_defaultBook, 0), sheet);
  EXPECT_EQ((std::vector<Node*>{node}), SheetUsers(sheet));
  EXPECT_STREQ("/pivotbooks/default.pb", node->GetPivotBookName());
  EXPECT_EQ(1, node->GetPhysicsType());
  EXPECT_EQ(0, node->GetMovementType());
  EXPECT_TRUE(node->GetFollowTerrain());
  Delete(node);
  // The sheet can still be read after its node is gone because the fixture's reference keeps the
  // book alive.
  EXPECT_TRUE(SheetUsers(sheet).empty());
  EXPECT_TRUE(UsersOf(m_defaultBook).empty());
}

TEST_F(CollisionNodeTest, ABookByNameReplacesTheBookAndSelectsItsSheetsThen) {
  // This book has a single sheet with mask 0x8, a bit the default book's sheets lack, so the mask
  // check below cannot pass on a leftover default sheet.
  PivotBook* walls = m_bookKit->MakeBook("/pivotbooks/walls.pb", {"stone"});
  ASSERT_NE(nullptr, walls);
  PivotBookKit::SheetOf(walls, 0)->SetCollisionMask(0x8);
  CollisionNode* node = MakeNode();
  ValueCell cell = 0;
  SetCellText(&cell, "/pivotbooks/walls.pb");
  node->SetProperty(GetPropertyId("pivotBookAssetRef"), &cell);
  EXPECT_STREQ("/pivotbooks/walls.pb", node->GetPivotBookName());
  EXPECT_TRUE(UsersOf(m_defaultBook).empty());
  EXPECT_EQ(Users({{node, 1}}), UsersOf(walls));
  // The world-transform update selects the old id again: the new book
  // lacks it, so its first sheet is taken.
  EXPECT_EQ(PivotBookKit::SheetIdOf(walls, 0), node->GetPivotSheetID());
  EXPECT_EQ(0x8u, node->GetPivotSheetMask());
  // A name that gives no book keeps the book.
  node->SetPivotBookByName("");
  EXPECT_STREQ("/pivotbooks/walls.pb", node->GetPivotBookName());
  node->SetPivotBookByName("/pivotbooks/walls.pb");
  // Naming the book the node already uses must not add a reference: the count stays 1.
  EXPECT_EQ(Users({{node, 1}}), UsersOf(walls));
  ValueCell entity = 0;
  node->GetProperty(GetPropertyId("pivotBookAsset"), &entity);
  EXPECT_EQ(static_cast<Entity*>(walls), GetCellPointer(&entity));
}

TEST_F(CollisionNodeTest, SheetIdsSelectTheSheetOrFallBackToTheFirst) {
  CollisionNode* node = MakeNode();
  Entity* trigger = PivotBookKit::SheetOf(m_defaultBook, 1);
  // From here Apply answers false for "trigger" while the real books still do their work.
  m_books.m_refused = "trigger";
  // The returned false is Apply's answer, but the selection stands: the node has the trigger sheet
  // all the same.
  EXPECT_FALSE(node->SetPivotSheetID(m_triggerSheetId));
  EXPECT_EQ(trigger, node->GetPivotSheet());
  EXPECT_EQ(node, m_books.m_applied.back().second);

  // The book has no sheet with this id, so its first sheet is taken and the call succeeds.
  EXPECT_TRUE(node->SetPivotSheetID(999));
  EXPECT_EQ(m_defaultSheetId, node->GetPivotSheetID());
  EXPECT_TRUE(SheetUsers(trigger).empty());

  // Id 0 means no sheet: the selection is cleared, the mask becomes 0 and the call returns false.
  EXPECT_FALSE(node->SetPivotSheetID(0));
  EXPECT_EQ(0, node->GetPivotSheetID());
  EXPECT_EQ(nullptr, node->GetPivotSheet());
  EXPECT_EQ(0u, node->GetPivotSheetMask());

  // Cell 0 receives the result, so the string argument goes into cell 1.
  ValueCell cells[2] = {0, 0};
  SetCellText(&cells[1], "trigger");
  ASSERT_TRUE(Send(node, "SetPivotSheet(string):truth", cells));
  // True although "trigger" is still refused: selecting by name reports whether the book has such
  // a sheet, not what Apply answered.
  EXPECT_TRUE(GetCellTruth(&cells[0]));
  EXPECT_EQ(m_triggerSheetId, node->GetPivotSheetID());
  SetCellText(&cells[1], "missing");
  ASSERT_TRUE(Send(node, "SetPivotSheet(string):truth", cells));
  // An unknown name keeps the current sheet, unlike an unknown id, which falls back to the first
  // one.
  EXPECT_FALSE(GetCellTruth(&cells[0]));
  EXPECT_EQ(m_triggerSheetId, node->GetPivotSheetID());
  std::vector<std::string> applied;
  for (const auto& a : m_books.m_applied) applied.push_back(a.first);
  // Creating the node, clearing the sheet with id 0 and asking for "missing" log nothing, which
  // leaves three applications.
  EXPECT_EQ((std::vector<std::string>{"trigger", "default", "trigger"}), applied);
}

TEST_F(CollisionNodeTest, TriggerPhysicsSelectsTheTriggerSheet) {
  CollisionNode* node = MakeNode();
  node->SetPhysicsType(2);
  EXPECT_EQ(m_triggerSheetId, node->GetPivotSheetID());
  EXPECT_EQ(0x6u, node->GetPivotSheetMask());
  // Moves away from the trigger sheet by hand, so the next call would show if an unchanged type
  // selected it again.
  node->SetPivotSheetID(m_defaultSheetId);
  node->SetPhysicsType(2);  // unchanged: nothing
  EXPECT_EQ(m_defaultSheetId, node->GetPivotSheetID());
}

// Bits are outside only if nodeBits & 0x5 and sheetBits & 0x1 are both 0. For {0x8, 0x6} both are
// 0, so it is outside; for {0x4, 0x0} the node mask matches bit 0x4, so it is not.
TEST_F(CollisionNodeTest, IsOutsideMasksNeedsBothMasksMissed) {
  CollisionNode* node = MakeNode();
  node->SetNodeCollisionMask(0x5);  // sheet "default" has mask 0x1
  struct Case {
    uint32_t nodeBits, sheetBits;
    bool outside;
  } cases[] = {
      {0x0, 0x0, true}, {0x2, 0x2, true}, {0x4, 0x0, false}, {0x1, 0x2, false},
      {0x0, 0x1, false}, {0x8, 0x6, true}, {0xFFFFFFFF, 0x0, false}, {0x0, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.outside, node->IsOutsideMasks(c.nodeBits, c.sheetBits)) << c.nodeBits << " " << c.sheetBits;
  node->SetPivotSheetID(0);
  // Without a sheet the sheet mask is 0, so even all sheet bits miss, and 0x2 misses the node mask
  // 0x5.
  EXPECT_TRUE(node->IsOutsideMasks(0x2, 0xFFFFFFFF));
}

TEST_F(CollisionNodeTest, TheEditorListsTheBooksSheetsAndHidesMovementWithoutCollision) {
  CollisionNode* node = MakeNode();
  const int movement = GetPropertyId("movementType");
  const int sheetId = GetPropertyId("pivotSheet_Id");
  PropertyInstanceList list;
  node->CollectPropertyInstances(list);
  ASSERT_NE(nullptr, FindPropertyInstance(sheetId, node, list));
  // The choices are name:id pairs joined by commas, in the order of the book's sheets.
  const std::string items = "default:" + std::to_string(m_defaultSheetId) + ",trigger:" + std::to_string(m_triggerSheetId);
  EXPECT_EQ(items, PropertyInstance(FindPropertyInstance(sheetId, node, list)).GetText(PI_ITEMS));
  EXPECT_NE(nullptr, FindPropertyInstance(movement, node, list));
  // Frees the collected instances before the same list is filled again.
  DeletePropertyInstances(list);
  node->SetPhysicsType(0);
  node->CollectPropertyInstances(list);
  EXPECT_EQ(nullptr, FindPropertyInstance(movement, node, list));
  DeletePropertyInstances(list);
}

TEST_F(CollisionNodeTest, NotificationsDropTheSheetOrRefreshTheShapes) {
  CollisionNode* node = MakeNode();
  Physics::RigidBody* actor = AddActor(node);
  node->RebuildPhysics();
  ASSERT_NE(nullptr, actor->GetShape(0));
  // bits0 of a shape's groups mask carries the pivot sheet's collision mask; bits3 carries the
  // node's own mask.
  EXPECT_EQ(0x1u, actor->GetShape(0)->getGroupsMask().bits0);
  PivotSheet* sheet = CastToPivotSheet(node->GetPivotSheet());
  ASSERT_NE(nullptr, sheet);
  const uint16_t before = sheet->GetMaterialIndex();
  // 0 is what the link answers when there is no sheet, so a real index must differ from it for the
  // comparisons to mean anything.
  ASSERT_NE(0, before);
  EXPECT_EQ(before, actor->GetShape(0)->getMaterial());
  // The sheet changes behind the node's back (the node is not its user
  // meanwhile): a new mask, and its material made again under its id once
  // another material took the old one's place. Only the filter
  // notification hands its mask and material to the live shapes.
  ScenePivotMaterials* materials = GetScenePivotMaterials();
  ASSERT_NE(nullptr, materials);
  sheet->RemoveUser(node);
  sheet->SetCollisionMask(0x30);
  materials->ReleaseMaterial(m_defaultSheetId);
  const int64_t otherKey = NewSheetUniqueID();
  ASSERT_TRUE(materials->CreateMaterial(otherKey, PivotMaterialDesc()));
  ASSERT_TRUE(materials->CreateMaterial(m_defaultSheetId, PivotMaterialDesc()));
  sheet->AddUser(node);
  const uint16_t after = sheet->GetMaterialIndex();
  ASSERT_NE(before, after);
  ASSERT_NE(0, after);
  // Codes 4 and 3 must leave the shapes alone, so the old mask and material are still there; code
  // 5 then refreshes both.
  node->OnNotify(nullptr, 4);
  node->OnNotify(nullptr, 3);
  EXPECT_EQ(0x1u, actor->GetShape(0)->getGroupsMask().bits0);
  EXPECT_EQ(before, actor->GetShape(0)->getMaterial());
  node->OnNotify(nullptr, 5);
  EXPECT_EQ(0x30u, actor->GetShape(0)->getGroupsMask().bits0);
  EXPECT_EQ(after, actor->GetShape(0)->getMaterial());
  EXPECT_EQ(m_defaultSheetId, node->GetPivotSheetID());
  // No sheet owns this extra material, so the test releases it itself.
  materials->ReleaseMaterial(otherKey);
  // Code 1 makes the node let go of its sheet, leaving id 0 and no sheet.
  node->OnNotify(nullptr, 1);
  EXPECT_EQ(0, node->GetPivotSheetID());
  EXPECT_EQ(nullptr, node->GetPivotSheet());
}

// ---------------------------------------------------------------- physics

TEST_F(CollisionNodeTest, TheNodeOwnsABodyAndReplacingItDeletesTheOld) {
  CollisionNode* node = MakeNode();
  Entity* body = node->GetArticulatedBody();
  ASSERT_NE(nullptr, BodyOf(node));
  EXPECT_EQ(node, BodyOf(node)->GetOwner());
  ValueCell cell = 0;
  node->GetProperty(GetPropertyId("physics"), &cell);
  EXPECT_EQ(body, GetCellPointer(&cell));
  Physics::Actor* actor = AddActor(node);
  // An EntityRef reads null once its entity is deleted, so these two can be checked after the raw
  // pointers have gone stale.
  EntityRef oldActor(actor);
  EntityRef oldBody(body);
  // The body is created without an owner; SetArticulatedBody makes the node its owner, and from
  // then on it is deleted with the node.
  Entity* fresh = GetSceneCollisionPhysics()->CreateBody(nullptr);
  node->SetArticulatedBody(fresh);
  EXPECT_EQ(nullptr, oldBody.Get());
  EXPECT_EQ(nullptr, oldActor.Get());
  EXPECT_EQ(node, BodyOf(node)->GetOwner());
  EntityRef freshRef(fresh);
  Delete(node);
  EXPECT_EQ(nullptr, freshRef.Get());
}

TEST_F(CollisionNodeTest, TransformChangesPushThePosesUnlessTheyCameFromTheSimulation) {
  CollisionNode* node = MakeNode();
  Physics::Actor* actor = AddActor(node);
  node->GetTransform().SetLocalPosition(Vector(1, 2, 3), TRANSFORM_POSITION);
  // AddActor's movement type comes from the node, here 0, and such an actor follows the node's
  // transform at once.
  EXPECT_FLOAT_EQ(2.0f, actor->GetWorldMatrix().GetTranslation().y);

  // Bit 0: the change came from the simulation.
  node->GetTransform().SetLocalPosition(Vector(4, 5, 6), 1u | TRANSFORM_POSITION);
  EXPECT_FLOAT_EQ(2.0f, actor->GetWorldMatrix().GetTranslation().y);

  // A move made while updates are deferred is not pushed, and ending the deferral does not catch
  // up: y stays 2.
  m_registry->SetDeferUpdates(true);
  node->GetTransform().SetLocalPosition(Vector(7, 8, 9), TRANSFORM_POSITION);
  m_registry->SetDeferUpdates(false);
  EXPECT_FLOAT_EQ(2.0f, actor->GetWorldMatrix().GetTranslation().y);

  // Without collision nothing is pushed.
  node->SetPhysicsType(0);
  // Fetched again because a change of physics type can replace the actors, which would leave the
  // old pointer dangling.
  Physics::Actor* plain = Physics::CastToActor(GetSceneCollisionPhysics()->GetActor(node->GetArticulatedBody(), 0));
  ASSERT_NE(nullptr, plain);
  const float before = plain->GetWorldMatrix().GetTranslation().y;
  node->GetTransform().SetLocalPosition(Vector(0, 42, 0), TRANSFORM_POSITION);
  EXPECT_FLOAT_EQ(before, plain->GetWorldMatrix().GetTranslation().y);

  // An enabled dynamic actor keeps its simulated pose; a rebuild places it.
  CollisionNode* falling = MakeNode();
  falling->SetMovementType(2);
  Physics::RigidBody* dynamic = AddActor(falling);
  falling->RebuildPhysics();
  ASSERT_TRUE(dynamic->GetEnabled());
  falling->GetTransform().SetLocalPosition(Vector(0, 9, 0), TRANSFORM_POSITION);
  // The rebuild placed the actor at the origin, so 0 shows that the move to y = 9 did not reach
  // it.
  EXPECT_FLOAT_EQ(0.0f, dynamic->GetWorldMatrix().GetTranslation().y);
  falling->RebuildPhysics();
  EXPECT_FLOAT_EQ(9.0f, dynamic->GetWorldMatrix().GetTranslation().y);
  EXPECT_FLOAT_EQ(9.0f, dynamic->GetPhysXActor()->getGlobalPosition().y);
}

TEST_F(CollisionNodeTest, OneActorsSimulatedPoseMovesTheNode) {
  CollisionNode* parent = MakeNode();
  // The parent's offset makes world and local positions differ: 10 + 2 gives world x 12, while the
  // local x must still be 2 after the simulated world pose is written back.
  parent->GetTransform().SetLocalPosition(Vector(10, 0, 0), TRANSFORM_POSITION);
  CollisionNode* node = MakeNode(parent);
  node->SetMovementType(2);
  node->GetTransform().SetLocalPosition(Vector(2, 30, 4), TRANSFORM_POSITION);
  Physics::RigidBody* actor = AddActor(node);
  node->RebuildPhysics();
  Frames(30);
  node->SyncTransformFromPhysics();
  // Half a second of free fall.
  EXPECT_LT(node->GetWorldPos().y, 29.0f);
  EXPECT_FLOAT_EQ(actor->GetPhysXActor()->getGlobalPosition().y, node->GetWorldPos().y);
  EXPECT_FLOAT_EQ(actor->GetWorldPos().y, node->GetWorldPos().y);
  EXPECT_NEAR(12.0f, node->GetWorldPos().x, 1e-4f);
  EXPECT_NEAR(2.0f, node->GetLocalPos().x, 1e-4f);
  EXPECT_NEAR(4.0f, node->GetWorldPos().z, 1e-4f);

  // Two actors: the node stays where it is while the first one falls on.
  const float synced = node->GetWorldPos().y;
  // The node follows its body only while that body has exactly one actor; a second one ends the
  // following.
  AddActor(node);
  Frames(10);
  node->SyncTransformFromPhysics();
  EXPECT_FLOAT_EQ(synced, node->GetWorldPos().y);
  EXPECT_LT(actor->GetPhysXActor()->getGlobalPosition().y, synced);

  // A character controller never moves its node from here.
  ASSERT_NE(nullptr, Physics::RegisterCharacterControllerType());
  CollisionNode* walker = MakeNode();
  AddActor(walker);
  // Type 4 replaces the rigid body made above with a character controller, which is why its type
  // is registered first.
  walker->SetPhysicsType(4);
  walker->GetTransform().SetLocalPosition(Vector(2, 50, 4), TRANSFORM_POSITION);
  Entity* body = walker->GetArticulatedBody();
  ASSERT_EQ(1, GetSceneCollisionPhysics()->GetActorCount(body));
  Physics::Actor* controller = Physics::CastToActor(GetSceneCollisionPhysics()->GetActor(body, 0));
  ASSERT_EQ(Physics::PHYSICS_TYPE_CHARACTER_CONTROLLER, controller->GetPhysicsType());
  controller->SetWorldPosAndOrient(Vector(0, 1, 0), Quat());
  walker->SyncTransformFromPhysics();
  // The controller was put at y = 1, so a node still at 50 shows that its pose was not taken over.
  EXPECT_FLOAT_EQ(50.0f, walker->GetWorldPos().y);
  // The nodes go now rather than in TearDown, because the controller's type is unregistered right
  // after.
  DeleteAllNodes();
  Physics::UnregisterCharacterControllerType();
}

TEST_F(CollisionNodeTest, RebuildingRecreatesTheRuntimeActorsAtTheNodesPose) {
  CollisionNode* node = MakeNode();
  node->RebuildPhysics();  // an empty body: nothing
  EXPECT_TRUE(GetSceneCollisionPhysics()->IsEmpty(node->GetArticulatedBody()));
  node->SetMovementType(2);
  Physics::RigidBody* actor = AddActor(node);
  // Moves the node without notifying, then updates the matrix by hand, so the actor is not told
  // and the y = 5 found later can only come from the rebuild.
  node->GetTransform().SetLocalPosition(Vector(0, 5, 0), TRANSFORM_POSITION | TRANSFORM_NO_NOTIFY);
  node->GetTransform().UpdateWorldMatrix();
  EXPECT_EQ(nullptr, actor->GetPhysXActor());
  NxScene* scene = m_system->GetScene(Physics::kRigidScene);
  // The scene's actor count is the baseline: one more after playing, no further one after playing
  // again, and back to this number after the release.
  const uint32_t actorsBefore = scene->getNbActors();
  node->OnScenePlay();
  ASSERT_NE(nullptr, actor->GetPhysXActor());
  EXPECT_TRUE(actor->GetPhysXActor()->isDynamic());
  EXPECT_FLOAT_EQ(5.0f, actor->GetPhysXActor()->getGlobalPosition().y);
  EXPECT_TRUE(actor->IsActive());
  EXPECT_TRUE(actor->GetEnabled());
  EXPECT_EQ(2, actor->GetMovementType());
  EXPECT_EQ(node, actor->GetOwner());
  EXPECT_FLOAT_EQ(5.0f, actor->GetWorldMatrix().GetTranslation().y);
  EXPECT_EQ(actorsBefore + 1, scene->getNbActors());
  // Playing again releases the runtime actor before making the next.
  node->OnScenePlay();
  EXPECT_EQ(actorsBefore + 1, scene->getNbActors());
  node->ReleaseResources();
  // The actor entity survives ReleaseResources; only its PhysX actor is gone.
  EXPECT_FALSE(actor->IsActive());
  EXPECT_EQ(nullptr, actor->GetPhysXActor());
  EXPECT_EQ(actorsBefore, scene->getNbActors());
}

TEST_F(CollisionNodeTest, ANewPhysicsTypeReplacesEveryActor) {
  CollisionNode* node = MakeNode();
  // Starting from type 0 makes the later change to type 1 a real one, which is what triggers the
  // replacement.
  node->SetPhysicsType(0);
  Physics::RigidBody* old = AddActor(node);
  // An unusual mass, to show that property values are carried over to the new actor.
  old->SetMass(12.5f);
  EntityRef oldRef(old);
  node->SetMovementType(1);
  // A new movement type is set on the existing actor; unlike a physics type, it does not replace
  // it.
  EXPECT_EQ(1, old->GetMovementType());

  node->SetPhysicsType(1);
  EXPECT_EQ(nullptr, oldRef.Get());
  ASSERT_EQ(1, BodyOf(node)->GetActorCount());
  EXPECT_EQ(0, BodyOf(node)->GetPlainActorCount());
  Physics::RigidBody* fresh = BodyOf(node)->GetActor(0);
  EXPECT_EQ(Physics::RigidBody::s_type, fresh->GetType());
  EXPECT_FLOAT_EQ(12.5f, fresh->GetMass()) << "the old actor's property values";
  EXPECT_EQ(1, fresh->GetMovementType());
  EXPECT_EQ(node, fresh->GetOwner());
}

TEST_F(CollisionNodeTest, MaskChangesAndActivationReachTheBody) {
  Node* folder = Make<Node>(Node::s_type);
  CollisionNode* node = MakeNode(folder);
  Physics::RigidBody* actor = AddActor(node);
  node->RebuildPhysics();
  ASSERT_NE(nullptr, actor->GetShape(0));
  node->SetNodeCollisionMask(9);
  EXPECT_EQ(9, node->GetNodeCollisionMask());
  EXPECT_EQ(9u, actor->GetShape(0)->getGroupsMask().bits3);
  // Disabling the parent is enough: activation follows the hierarchy, and the PhysX actor is
  // released while the node is inactive.
  folder->SetEnabled(false);
  EXPECT_FALSE(actor->GetEnabled());
  EXPECT_EQ(nullptr, actor->GetPhysXActor());
  folder->SetEnabled(true);
  EXPECT_TRUE(actor->GetEnabled());
  ASSERT_NE(nullptr, actor->GetPhysXActor());
  // The PhysX actor was made anew on enabling, so the node's mask must have been applied to its
  // shape again.
  EXPECT_EQ(9u, actor->GetShape(0)->getGroupsMask().bits3);
}

TEST_F(CollisionNodeTest, WorldBoundsSelectTheSheetAgainAndRebuild) {
  CollisionNode* node = MakeNode();
  Physics::RigidBody* actor = AddActor(node);
  // Empties the log so that the single entry expected below comes from UpdateWorldTransform.
  m_books.m_applied.clear();
  node->UpdateWorldTransform();
  ASSERT_EQ(1u, m_books.m_applied.size());
  EXPECT_EQ("default", m_books.m_applied[0].first);
  // AddActor makes no PhysX actor, so finding one proves that the update rebuilt the physics.
  EXPECT_NE(nullptr, actor->GetPhysXActor());
}

TEST_F(CollisionNodeTest, WithoutServicesTheNodeTakesThePathsWithoutABody) {
  // Must come before MakeNode, since a node receives its body when it is made.
  RemoveBodySeams();
  SetScenePivotBooks(nullptr);
  ASSERT_EQ(nullptr, GetSceneAIWorld());
  CollisionNode* node = MakeNode();
  EXPECT_EQ(nullptr, node->GetArticulatedBody());
  EXPECT_EQ(0, node->GetPivotSheetID());
  node->GetTransform().SetLocalPosition(Vector(1, 0, 0), TRANSFORM_POSITION);
  node->SyncTransformFromPhysics();
  node->SetPhysicsType(2);
  node->SetMovementType(2);
  node->SetDynamicObstacle(true);
  node->OnScenePlay();
  node->UpdateWorldTransform();
  // With no pivot books there is nothing to look the id up in, so the selection fails.
  EXPECT_FALSE(node->SetPivotSheetID(5));
  EXPECT_EQ(nullptr, node->GetAIEntity());
  // The transform works without any service: the x set above has outlived all the calls since.
  EXPECT_FLOAT_EQ(1.0f, node->GetWorldPos().x);
}

}  // namespace
