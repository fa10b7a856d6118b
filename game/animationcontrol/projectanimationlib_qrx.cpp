// ProjectAnimationLib (module 3): the project's animation enumerations and
// counts, the damage-pose rules, and the names of the enumerations the editor
// lists for an animation enum entry and for animation actions.
#include "game/animationcontrol/projectanimationlib_qrx.h"

#include "game/characters/characterroot_qrx.h"

namespace projectanimationlib {

// The 25 is one more than the highest ANIMATION_VALUE registered below, TARGET_DIST at 24, with 0
// to 24 all in use. It is written out as text, not computed from the constant list, so a new
// ANIMATION_VALUE at the end of that list has to raise it by hand.
const ProjectAnimationLib::Property<int32_t> kAnimationValueCount{ScriptPropertyId{0xd505135au}, "25", nullptr, 3};
// One past the highest ANIMATION_STATE value, not the number of names: the registered states run
// from 0 to 74 with no 14, so there are 74 names but a count of 75. Anything sized or looped by
// this count covers KNOCKDOWN_ANIM at 74 and also meets the unnamed value 14.
const ProjectAnimationLib::Property<int32_t> kAnimationStateCount{ScriptPropertyId{0x7316f171u}, "75", nullptr, 3};
const ProjectAnimationLib::Property<int32_t> kConstant2{ScriptPropertyId{0x07198103u}, "3", nullptr, 3};
// Matches the ANIMATION_ENUM entries registered below, 0 (ATTACK_DIR) to 13 (KNEE). These are the
// values that AnimationEnumEnumName turns into enumeration names, so an entry added there changes
// this count, the constant list and perhaps that function's special case together.
const ProjectAnimationLib::Property<int32_t> kAnimationEnumCount{ScriptPropertyId{0x81e817ffu}, "14", nullptr, 3};

namespace {

// One DAMAGE_POSE's row of the rules: whether it is an upper-body pose, and
// what each conversion makes of it (kSame: the pose stays).
const int32_t kSame = -1;
// A row is filled by position, and the five conversion columns share one type, so two swapped
// numbers in a row still compile and only show up as wrong poses. A new column goes at the end, or
// every row has to be rewritten in step with it.
struct DamagePoseRules {
  // Read by IsUpperDamagePose alone. The conversions never look at it: whether a pose moves up or
  // down is decided by the highToLow and lowToHigh columns, so changing this flag does not change
  // any conversion.
  bool upper;
  // Each cell holds the number of the resulting DAMAGE_POSE, or kSame. The columns are
  // independent, and a caller picks one of them by pointer to member, which lets a single lookup
  // function serve every conversion.
  int32_t lightToHeavy, toStun, highToLow, lowToHigh, fromBehind;
};
// The row's position is the pose's number, so the rows must stay in the order of the DAMAGE_POSE
// constants registered below, and the cells use those same numbers. Renumbering a pose means
// moving its row and changing every cell that points to it. If kDamagePoseCount grew without a new
// row, the language would fill the missing row with zeros, and its conversions would then yield
// pose 0, NO_POSE, instead of leaving the pose alone, because the stay marker is -1 and not 0.
const DamagePoseRules kDamagePoseRules[kDamagePoseCount] = {
    {false, kSame, kSame, kSame, kSame, kSame},  // 0 NO_POSE
    {true, 8, 19, 5, kSame, 23},                 // 1 LIGHT_UPPER_LEFT
    {true, 8, 19, 5, kSame, 23},                 // 2 LIGHT_UPPER_STRAIGHT
    {true, 8, 19, 5, kSame, 23},                 // 3 LIGHT_UPPER_RIGHT
    {false, 11, 20, kSame, kSame, 24},           // 4 LIGHT_MIDDLE_LEFT
    {false, 11, 20, kSame, 2, 24},               // 5 LIGHT_MIDDLE_STRAIGHT
    {false, 11, 20, kSame, kSame, 24},           // 6 LIGHT_MIDDLE_RIGHT
    {true, kSame, 19, 11, kSame, 25},            // 7 HEAVY_UPPER_LEFT
    {true, kSame, 19, 11, kSame, 25},            // 8 HEAVY_UPPER_STRAIGHT
    {true, kSame, 19, 11, kSame, 25},            // 9 HEAVY_UPPER_RIGHT
    {false, kSame, 20, kSame, kSame, 26},        // 10 HEAVY_MIDDLE_LEFT
    {false, kSame, 20, kSame, 8, 26},            // 11 HEAVY_MIDDLE_STRAIGHT
    {false, kSame, 20, kSame, kSame, 26},        // 12 HEAVY_MIDDLE_RIGHT
    {true, kSame, kSame, 17, kSame, 27},         // 13 KNOCKDOWN_UPPER_LEFT
    {true, kSame, kSame, 17, kSame, 27},         // 14 KNOCKDOWN_UPPER_STRAIGHT
    {true, kSame, kSame, 17, kSame, 27},         // 15 KNOCKDOWN_UPPER_RIGHT
    {false, kSame, kSame, kSame, kSame, 28},     // 16 KNOCKDOWN_MIDDLE_LEFT
    {false, kSame, kSame, kSame, 14, 28},        // 17 KNOCKDOWN_MIDDLE_STRAIGHT
    {false, kSame, kSame, kSame, kSame, 28},     // 18 KNOCKDOWN_MIDDLE_RIGHT
    {true, kSame, kSame, 20, kSame, 21},         // 19 STUN_UPPER
    {true, kSame, kSame, kSame, 19, 22},         // 20 STUN_MIDDLE
    {true, kSame, kSame, kSame, kSame, kSame},   // 21 STUN_UPPER_BACK
    {false, kSame, kSame, kSame, 25, kSame},     // 22 STUN_MIDDLE_BACK
    {true, 25, 21, 24, kSame, kSame},            // 23 LIGHT_UPPER_BACK
    {false, 26, 22, kSame, 23, kSame},           // 24 LIGHT_MIDDLE_BACK
    {true, kSame, 21, 26, kSame, kSame},         // 25 HEAVY_UPPER_BACK
    {false, kSame, 22, kSame, 25, kSame},        // 26 HEAVY_MIDDLE_BACK
    {true, kSame, kSame, 28, kSame, kSame},      // 27 KNOCKDOWN_UPPER_BACK
    {false, kSame, kSame, kSame, 27, kSame},     // 28 KNOCKDOWN_MIDDLE_BACK
};

// Guards every index into kDamagePoseRules, since the pose numbers arrive from script as plain
// integers. 0 (NO_POSE) passes, as it has a row of its own, while -1 or a number equal to
// kDamagePoseCount fails. Code that reads the table has to make this test first.
bool IsPose(int32_t pose) { return pose >= 0 && pose < kDamagePoseCount; }

// The pose through one column of the rules; poses outside the table stay.
int32_t Convert(int32_t pose, int32_t DamagePoseRules::*column) {
  // Must come before the lookup, which would otherwise read outside the array. An unknown number
  // is handed back unchanged instead of being replaced by NO_POSE, so a caller gets back exactly
  // what it passed in: -1 stays -1.
  if (!IsPose(pose)) return pose;
  // The column is a pointer to member, so the same expression reads whichever rule the caller
  // chose. With pose 1 and lightToHeavy it reads 8, and with pose 1 and fromBehind it reads 23.
  const int32_t converted = kDamagePoseRules[pose].*column;
  // kSame is -1, which no pose number can equal, so the marker is never mistaken for a result. The
  // conversion is a single step: pose 1 through highToLow gives 5, and 5 is not looked up again.
  // Passing 5 through the same column finds kSame and returns 5, so repeating that conversion
  // changes nothing.
  return converted == kSame ? pose : converted;
}

// Heights are compared against the rules' single-precision thresholds.
const float kHeightMargin = 0.1f;
// Compared with the hit height once the standing difference is taken out. The f suffix matters
// because the compared value is a float widened to double: 0.4f widens to slightly more than 0.4,
// so against a double 0.4 a value of exactly 0.4f would count as above the limit. Against this
// constant it is neither below nor above, and the pose stays.
const float kHitHeightLimit = 0.4f;
// An attacker this far behind the target (its local z) hits its back.
const float kBehindLimit = -0.2f;

// Read from the target in DirectionManipulateDamage to find the entity whose frame decides what is
// in front and what is behind. The text after the colon gives the property's type and belongs to
// the name, in the same form as the message signature below.
const ScriptNamedProperty<EntityRef> kCharacterVisual{"m_eCharacterVisual:entity"};
// A pivot node's or a physics actor's; both answer the one message.
constexpr ScriptMessage<Vector(Vector)> kConvertFromWorldSpace{"ConvertFromWorldSpace(vector):vector"};

}  // namespace

// Answers false for numbers outside the table as well as for poses not flagged as upper, so a
// false reply does not prove that the number is a valid middle pose. For example, 1 gives true, 5
// gives false, and both 0 and -1 give false.
void PA::IsUpperDamagePose(ScriptReply<bool> out, int32_t iDamagePose) {
  // The order of the two operands matters: && stops at a failed IsPose, so the table is never
  // indexed with a number that has no row.
  out = IsPose(iDamagePose) && kDamagePoseRules[iDamagePose].upper;
}

// Light poses become the heavy pose of the same height, and the side is lost: 1, 2 and 3 all
// become 8 (HEAVY_UPPER_STRAIGHT), and 4, 5 and 6 all become 11. Back poses stay back poses, 23 to
// 25 and 24 to 26. Heavy, knockdown and stun poses have no entry in this column and come back
// unchanged, so calling it on an already heavy pose does no harm.
void PA::ConvertLightToHeavyDam(ScriptReply<int32_t> out, int32_t iInDamagePose) {
  out = Convert(iInDamagePose, &DamagePoseRules::lightToHeavy);
}

// Light and heavy poses both end in a stun pose of their height. From the front, 1 and 7 become 19
// and 4 and 10 become 20; from the back, 23 and 25 become 21 and 24 and 26 become 22. Knockdown
// poses are left alone, so a target being knocked down is not turned into a stunned one, and the
// stun poses keep their number.
void PA::ConvertPoseToStunDam(ScriptReply<int32_t> out, int32_t iInDamagePose) {
  out = Convert(iInDamagePose, &DamagePoseRules::toStun);
}

// Keeps the strength of the blow and lowers only its height: light 1 becomes 5, heavy 7 becomes
// 11, knockdown 13 becomes 17, and the back pose 25 becomes 26. Front blows from the left or right
// become the straight middle pose, so the side cannot be recovered afterwards. The size and height
// rules below use the same column.
void PA::ConvertHighToLowDam(ScriptReply<int32_t> out, int32_t iInDamagePose) {
  out = Convert(iInDamagePose, &DamagePoseRules::highToLow);
}

// Not the inverse of ConvertHighToLowDam. Among the light, heavy and knockdown front poses only
// the straight middle ones rise, 5 to 2, 11 to 8 and 17 to 14, while the left and right ones (4,
// 6, 10, 12, 16, 18) stay. Lowering pose 1 gives 5, and raising that gives 2, so a round trip
// loses the side.
void PA::ConvertLowToHighDam(ScriptReply<int32_t> out, int32_t iInDamagePose) {
  out = Convert(iInDamagePose, &DamagePoseRules::lowToHigh);
}

// A big target takes an upper blow lower, unless upper poses are allowed.
void PA::SizeManipulateDamagePose(ScriptReply<int32_t> out, int32_t iPose, bool tAllowUpper, EntityRef eTarget) {
  // Starts as the incoming pose, so a null target, a target that is not big and a caller that
  // allows upper poses all end in the same unchanged reply.
  int32_t idamagepose = iPose;
  // The question below is put to the target itself, so it is asked only when there is one. Without
  // a target the size rule simply does not apply.
  if (eTarget.Get()) {
    // Begins as false, so if the ask leaves it unwritten the target is treated as being of normal
    // size and the pose is kept.
    bool big = false;
    // The target is asked even when tAllowUpper is true, because the flag is tested only
    // afterwards. Moving that test in front would change which messages the target receives.
    HANDLER_ASK(big, eTarget, characterroot::kIsBig);
    // Both conditions are needed. With pose 2 (LIGHT_UPPER_STRAIGHT) and a big target, tAllowUpper
    // false gives 5 (LIGHT_MIDDLE_STRAIGHT), while true keeps 2. A pose without a highToLow entry,
    // such as 5 itself, comes through Convert unchanged, so there is no need to test for an upper
    // pose first.
    if (big && !tAllowUpper) idamagepose = Convert(iPose, &DamagePoseRules::highToLow);
  }
  // The single place where the reply is written, reached with or without a target, so the caller
  // gets a pose on both paths through this code.
  out = idamagepose;
}

// A target standing higher than its attacker is hit lower, one standing
// lower is hit higher, measured from the hit height.
void PA::HeightManipulateDamagePose(ScriptReply<int32_t> out, int32_t iPose, EntityRef eTarget, EntityRef eAttacker,
                                    float nHitHeight) {
  // Written before any test, so the early return below and the case in which neither height rule
  // applies both reply with the incoming pose. Only the two conversions further down replace it.
  out = iPose;
  // The rule compares two positions, so it needs both entities. If either one is null, the reply
  // already written above stands.
  if (!eTarget.Get() || !eAttacker.Get()) return;
  // The sign carries the meaning: positive when the target stands higher than the attacker,
  // negative when it stands lower. Only y is used, so the horizontal distance between the two has
  // no influence on the result.
  const float noffset = PropertyOf(eTarget, kWorldPosProperty).Get().y - PropertyOf(eAttacker, kWorldPosProperty).Get().y;
  // Takes the standing difference out of the hit height. With a hit height of 0.9 and a target
  // standing 0.6 higher, reach is about 0.3; with the target 0.5 lower and a hit height of 0.2, it
  // is 0.7. The subtraction happens on floats and only its result is widened, which keeps it
  // comparable with the widened float limits.
  const double reach = static_cast<double>(nHitHeight - noffset);
  // The difference in height alone is not enough; the blow must also land low. An offset of 0.6
  // with a hit height of 0.9 gives a reach near 0.3 and passes, but the same offset with a hit
  // height of 1.2 gives about 0.6 and leaves the pose alone. An offset within 0.1 either way
  // counts as level ground and triggers neither branch, whatever the hit height.
  if (static_cast<double>(noffset) > kHeightMargin && reach < kHitHeightLimit) {
    // In the 0.9 and 0.6 case above, pose 2 becomes 5. A middle pose such as 5 has no lower form
    // in the table and stays, even though the branch is taken.
    out = Convert(iPose, &DamagePoseRules::highToLow);
  } else if (static_cast<double>(noffset) < -static_cast<double>(kHeightMargin) && reach > kHitHeightLimit) {
    // The mirrored case: a target more than 0.1 below the attacker and a reach above 0.4. With an
    // offset of -0.5 and a hit height of 0.2, the reach of 0.7 turns pose 5 into 2. Taking this
    // branch does not guarantee a change, since pose 4 (LIGHT_MIDDLE_LEFT) has no entry in
    // lowToHigh and is returned as it is.
    out = Convert(iPose, &DamagePoseRules::lowToHigh);
  }
}

// An attacker behind the target (in its visual's frame) hits its back.
void PA::DirectionManipulateDamage(ScriptReply<int32_t> out, int32_t iPose, EntityRef eAttacker, EntityRef eTarget) {
  // The zero start is also the fallback. If the message writes nothing, z is 0, which is not below
  // kBehindLimit, and the hit counts as coming from the front.
  Vector vlocalpos(0.0f, 0.0f, 0.0f);
  // Sends the attacker's world position to the target's visual, which expresses it in its own
  // frame. That makes the test depend on the way the visual faces and not on world axes, so
  // turning the target around turns a front hit into a back hit without either of them changing
  // place.
  HANDLER_ASK(vlocalpos, PropertyOf(eTarget, kCharacterVisual).Get(), kConvertFromWorldSpace,
              PropertyOf(eAttacker, kWorldPosProperty).Get());
  // Only the local z decides; how far the attacker stands to the side or above is ignored. At z =
  // -0.5, pose 2 becomes 23 (LIGHT_UPPER_BACK) and pose 10 becomes 26 (HEAVY_MIDDLE_BACK). At
  // -0.1, and also at exactly -0.2 because the comparison is strict, the pose stays. Poses that
  // are already back poses have no fromBehind entry, so applying this twice gives the same result
  // as once.
  out = vlocalpos.z < kBehindLimit ? Convert(iPose, &DamagePoseRules::fromBehind) : iPose;
}

// The target mode (entry 7) takes CHARACTER_MODE's values; every other entry
// names its enumeration after the "___" of its ANIMATION_ENUM value.
void PA::AnimationEnumEnumName(ScriptReply<ScriptText> out, int32_t iAnimationEnum) {
  // Entry 7 is ANIMATION_ENUM___TARGET_MODE. The general rule below would yield TARGET_MODE, and
  // no enumeration is registered under that name here, so the entry is mapped by hand to the one
  // whose values it shares. The literal 7 has to follow the entry if ANIMATION_ENUM is ever
  // renumbered.
  if (iAnimationEnum == 7) {
    out = ScriptText("CHARACTER_MODE");
    // Without this return, the lookup below would run for entry 7 as well and replace the reply
    // just written.
    return;
  }
  // Receives the name from the builtin, whose result is handed on to the reply only after the
  // call.
  ScriptFunctionLocal<ScriptText> name;
  // The lookup goes by the constants registered at the end of this file. Entry 4 is
  // ANIMATION_ENUM___DAMAGE_POSE, which leads to the enumeration DAMAGE_POSE, and entry 10 leads
  // to TARGET_LOCK in the same way. The spelling after the underscores is therefore data that this
  // function relies on, not just a label, and renaming such an entry changes the reply.
  HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, "ANIMATION_ENUM", iAnimationEnum);
  out = name.Get();
}

// The reply is the enumeration's own name, which is plural, while its members begin with the
// singular CONTROL_ACTION_TYPE___. The text must match the first column of the constant list below
// exactly, or a lookup by this name finds no members.
void PA::AnimationActionEnumName(ScriptReply<ScriptText> out) { out = ScriptText("CONTROL_ACTION_TYPES"); }

}  // namespace projectanimationlib

// Describes the module to the script system in three parts: the header with its name, base and
// index, then the function blocks, then the constants as enumeration, member name and value. The
// pose rules above depend on the DAMAGE_POSE values given here, and AnimationEnumEnumName on the
// ANIMATION_ENUM names, so those two groups cannot be edited on their own.
Script* RegisterProjectAnimationLibScript(int moduleIndex) {
  using namespace projectanimationlib;
  // Declares the script-side local of the five functions listed at positions 1 to 5. In the C++
  // bodies only SizeManipulateDamagePose has a variable of that name; the four plain conversions
  // write their result straight to the reply. Being static, the array outlives this call, so a
  // pointer to it stays valid.
  static const ScriptLocalDecl kPoseLocal[] = {{"idamagepose", "integer"}};
  // The script type number corresponds to the float noffset in HeightManipulateDamagePose. The
  // widened reach value there is a C++ temporary only and is not declared here.
  static const ScriptLocalDecl kHeightLocals[] = {{"idamagepose", "integer"}, {"noffset", "number"}};
  // Names the vector that DirectionManipulateDamage fills with the attacker's position in the
  // target's frame. The pose local is declared too, although the C++ body replies without keeping
  // one.
  static const ScriptLocalDecl kDirectionLocals[] = {{"idamagepose", "integer"}, {"vlocalpos", "vector"}};
  // The numbers in the function list mark positions from 0, so inserting a function in the middle
  // shifts all those after it. Constants carry explicit values, and not every range is dense:
  // ANIMATION_EVENT has no 10, and ANIMATION_TYPE goes from 0 straight to 4. Similar enumerations
  // are not interchangeable either: BASH_1H is 1 in WEAPON_ANIMATION_TYPE but 0 in
  // OPPONENT_WEAPON_TYPE, where NONE is -1, and BRANNOCK is 1 in MODEL_ANIMATION_TYPE but 2 in
  // OPPONENT_MODEL_TYPE. In KNEE, BOTH (3) equals LEFT (1) and RIGHT (2) combined bitwise.
  return RegisterScriptModule<ProjectAnimationLib>(
      ScriptModuleHeader("ProjectAnimationLib", moduleIndex).Base("Node").Library(),
      {
          Function(kIsUpperDamagePose),                            // 0
          Function(kConvertLightToHeavyDam, kPoseLocal),           // 1
          Function(kConvertPoseToStunDam, kPoseLocal),             // 2
          Function(kConvertHighToLowDam, kPoseLocal),              // 3
          Function(kConvertLowToHighDam, kPoseLocal),              // 4
          Function(kSizeManipulateDamagePose, kPoseLocal),         // 5
          Function(kHeightManipulateDamagePose, kHeightLocals),    // 6
          Function(kDirectionManipulateDamage, kDirectionLocals),  // 7
          Function(kAnimationEnumEnumName),                        // 8
          Function(kAnimationActionEnumName),                      // 9
          RootBlock<SharedRoot<ProjectAnimationLib>>(),            // 10
      },
      {
          {"ANIMATION_VALUE", "ANIMATION_VALUE___NONE", 0},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___SPEED", 1},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___DIRECTION", 2},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___FREEFALL", 3},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___ATTACK_MOVE_DIST", 4},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HEALTH", 5},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_ROTATION", 6},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_STATIONARY", 7},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_RAGDOLL_FREE", 8},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___DISTANCE_TO_END_POS", 9},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_VELOCITY", 10},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_GROUND_HEIGHT", 11},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___ANGLE_TO_TARGET", 12},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___VERTICAL_ANGLE_TO_TARGET", 13},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___RELATIVE_HEAD_HEIGHT", 14},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___SPEED_TIME", 15},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___TARGET_ANGLE_TO_YOU", 16},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HEAD_ANGLE_TO_TARGET", 17},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HEAD_VERTICAL_ANGLE_TO_TARGET", 18},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HAS_WEAPON", 19},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___BLOCK_TIME", 20},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HAS_1H_WEAPON", 21},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HAS_2H_WEAPON", 22},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___VERTICAL_HEIGHT_TO_TARGET", 23},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___TARGET_DIST", 24},
          {"ANIMATION_STATE", "ANIMATION_STATE___NONE", 0},
          {"ANIMATION_STATE", "ANIMATION_STATE___THROWN_BY_KORVANE", 1},
          {"ANIMATION_STATE", "ANIMATION_STATE___CLIMB_DRAIN", 2},
          {"ANIMATION_STATE", "ANIMATION_STATE___JUMP_DOWN_AUTO_HEIGHT", 3},
          {"ANIMATION_STATE", "ANIMATION_STATE___CLIMB_DRAIN_DOWN", 4},
          {"ANIMATION_STATE", "ANIMATION_STATE___GRAPPLING_HOOK", 5},
          {"ANIMATION_STATE", "ANIMATION_STATE___GRAPPLING_HOOK_DOWN", 6},
          {"ANIMATION_STATE", "ANIMATION_STATE___JUMP_DOWN_1M", 7},
          {"ANIMATION_STATE", "ANIMATION_STATE___FINISH_MOVE_VICTIM_01", 8},
          {"ANIMATION_STATE", "ANIMATION_STATE___COMBAT_IDLE", 9},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_01", 10},
          {"ANIMATION_STATE", "ANIMATION_STATE___BULLRUSH_VICTIM", 11},
          {"ANIMATION_STATE", "ANIMATION_STATE___GRAB_1H_WEAPON", 12},
          {"ANIMATION_STATE", "ANIMATION_STATE___RAGDOLL_IDLE", 13},
          {"ANIMATION_STATE", "ANIMATION_STATE___PULL_LEVER", 15},
          {"ANIMATION_STATE", "ANIMATION_STATE___TURN_VALVE", 16},
          {"ANIMATION_STATE", "ANIMATION_STATE___PULL_SWITCH", 17},
          {"ANIMATION_STATE", "ANIMATION_STATE___JUMP_DOWN_2M", 18},
          {"ANIMATION_STATE", "ANIMATION_STATE___CLIMB_UP_1M", 19},
          {"ANIMATION_STATE", "ANIMATION_STATE___JUMP_ACROSS_3M", 20},
          {"ANIMATION_STATE", "ANIMATION_STATE___LOCKPICK_START", 21},
          {"ANIMATION_STATE", "ANIMATION_STATE___LOCKPICK_END", 22},
          {"ANIMATION_STATE", "ANIMATION_STATE___LIFT_START", 23},
          {"ANIMATION_STATE", "ANIMATION_STATE___LIFT_END", 24},
          {"ANIMATION_STATE", "ANIMATION_STATE___LIFT", 25},
          {"ANIMATION_STATE", "ANIMATION_STATE___SQUEEZE_UNDER", 26},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_02", 27},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_03", 28},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_04", 29},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_05", 30},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_06", 31},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_07", 32},
          {"ANIMATION_STATE", "ANIMATION_STATE___FINISH_MOVE_VICTIM_02", 33},
          {"ANIMATION_STATE", "ANIMATION_STATE___FINISH_MOVE_VICTIM_03", 34},
          {"ANIMATION_STATE", "ANIMATION_STATE___FINISH_MOVE_VICTIM_04", 35},
          {"ANIMATION_STATE", "ANIMATION_STATE___FINISH_MOVE_VICTIM_05", 36},
          {"ANIMATION_STATE", "ANIMATION_STATE___FINISH_MOVE_VICTIM_06", 37},
          {"ANIMATION_STATE", "ANIMATION_STATE___FINISH_MOVE_VICTIM_07", 38},
          {"ANIMATION_STATE", "ANIMATION_STATE___CLIMB_LADDER", 39},
          {"ANIMATION_STATE", "ANIMATION_STATE___CLIMB_LADDER_DOWN", 40},
          {"ANIMATION_STATE", "ANIMATION_STATE___RESIST", 41},
          {"ANIMATION_STATE", "ANIMATION_STATE___JUMP_UP_6M", 42},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_USE_FLAMER", 43},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_JUMP_OFF_PLATFORM", 44},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_JUMP_OFF_MIDAIR", 45},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_JUMP_OFF_LAND", 46},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_JUMP_ON_PLATFORM", 47},
          {"ANIMATION_STATE", "ANIMATION_STATE___KORVANE_MENU_ANIMATION", 48},
          {"ANIMATION_STATE", "ANIMATION_STATE___BRANNOCK_MENU_ANIMATION", 49},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_WOBBLE", 50},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_DEFEAT", 51},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_EQUIP_FLAMER", 52},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_UNEQUIP_FLAMER", 53},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_PICKUP_WEAPON", 54},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_08", 55},
          {"ANIMATION_STATE", "ANIMATION_STATE___FINISH_MOVE_VICTIM_08", 56},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_09", 57},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_WOBBLE_LEFT", 58},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_A", 59},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_B", 60},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_C", 61},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_D", 62},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_E", 63},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_F", 64},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_G", 65},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_H", 66},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_I", 67},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_IDLE_TAUNT_J", 68},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_RECHARGE", 69},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNUSED", 70},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_10", 71},
          {"ANIMATION_STATE", "ANIMATION_STATE___COUNTER_ATTACK_VICTIM_11", 72},
          {"ANIMATION_STATE", "ANIMATION_STATE___UNDERBOSS_DEFEAT_PER_LEVEL", 73},
          {"ANIMATION_STATE", "ANIMATION_STATE___KNOCKDOWN_ANIM", 74},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___NONE", 0},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___PUNCH", 1},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STOP_L", 2},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STOP_R", 3},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___IMPACT", 4},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___BRANCH", 5},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LEFT_FOOT_DOWN", 6},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ANIMATION_DRIVEN", 7},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___TRIGGER_01", 8},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SOUND", 9},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DISABLE_ROTATION_INPUT", 11},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ENABLE_ROTATION_INPUT", 12},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAN_GO_TO_MOVEMENT", 13},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNUSED", 14},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CHARGE", 15},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___PRE_IMPACT", 16},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___GRAPPLING_HOOK", 17},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAMERA", 18},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LEAVE_ABSOLUTE_MODE", 19},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___KILL_ANIMATION_PARTNER", 20},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DISALLOW_AUTOAIM", 21},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ALLOW_AUTOAIM", 22},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CLEAR_DEADZONE", 23},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ALLOW_ATTACKS", 24},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DISABLE_CHARACTER_COLLISION", 25},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DROP_TARGET_LOCK", 26},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FORCE_ALLOW_COUNTER_ATTACK", 27},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ABSOLUTE_GOTO_TARGET_POS", 28},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FLASH_GRENADE", 29},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ELECTRIFY_ARMOR", 30},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DISCHARGE_ARMOR", 31},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___COUNTER_ATTACK_WEAPON_STEAL", 32},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___BULLMOVE_IMPACT", 33},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STEP_AROUND", 34},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___EXTEND_COMBO_TIME", 35},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___PICK_UP_WEAPON", 36},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SPEAK", 37},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___THROW_BRANCH_POINT", 38},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___GOT_UP", 39},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RIGHT_FOOT_DOWN", 40},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___REVERSE_HEADING", 41},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___NO_LONGER_IMMUNE_TO_ATTACK", 42},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RIGHT_FOOT_UP", 43},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LEFT_FOOT_UP", 44},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LOOK_AT_TARGET", 45},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___GRAPGUN_ENABLE", 46},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___GRAPGUN_DISABLE", 47},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SET_MOVE_AS_FACEHEADING", 48},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___NORMAL_HEADING", 49},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RIGHT_ROTATED_HEADING", 50},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LEFT_ROTATED_HEADING", 51},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FACE_HEADING_FORCE_IGNORE", 52},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FACE_HEADING_REMOVE_FORCE_IGNORE", 53},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ROTATE_HEADING_90_LEFT", 54},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ROTATE_HEADING_90_RIGHT", 55},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___IMPACT_EFFECTS", 56},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SAFE_RAGDOLL_COLLISION", 57},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DROP_WEAPON", 58},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAMERA_CUT", 59},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STARTING_UBER_RAGE", 60},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAMERA_CUT_TO_CHARACTER_CAM", 61},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SET_HEADINGS_FROM_ALIGNEMENT", 62},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_START_FLAMER", 63},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_STOP_FLAMER", 64},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_FLAMER_DONE", 65},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___TRIGGER_START_INTERPOLATING", 66},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___TRIGGER_END_INTERPOLATING", 67},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_JUMP_OFF_LAND_DONE", 68},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___MAKE_LIGHTNING_FLASH", 69},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___THROW_MODE_STORE_TARGET", 70},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_WOBBLE_DONE", 71},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___KNEE", 72},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RAGDOLL_MODIFIER", 73},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___REMOVE_INVERSE_DIRECTION", 74},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DROP_WEAPON_WITH_ANIM", 75},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FOOT_DOWN_JUMP", 76},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FOOT_DOWN_STOP", 77},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LOOP_START", 78},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LOOP_END", 79},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DO_AUTO_ALIGN", 80},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_SUPPORT_EVENT", 81},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RUMBLE", 82},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STARTING_HURT_ANIMATION", 83},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DO_BLOCK_FLASH", 84},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DIE", 85},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DELAY_OPPONENT", 86},
          {"ATTACK_DIR", "ATTACK_DIR___LEFT", 0},
          {"ATTACK_DIR", "ATTACK_DIR___RIGHT", 1},
          {"STATE_CHANGE_OVERRIDE", "STATE_CHANGE_OVERRIDE___NO_OVERRIDE", 0},
          {"STATE_CHANGE_OVERRIDE", "STATE_CHANGE_OVERRIDE___ALLOW_LEAVE_STATE", 1},
          {"CHARACTER_MODE", "CHARACTER_MODE___NONCOMBAT", 0},
          {"CHARACTER_MODE", "CHARACTER_MODE___COMBAT", 1},
          {"CHARACTER_MODE", "CHARACTER_MODE___DEAD", 2},
          {"CHARACTER_MODE", "CHARACTER_MODE___STUNNED", 3},
          {"CHARACTER_MODE", "CHARACTER_MODE___PRONE", 4},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___NORMAL", 0},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___INVERSE_CONTROL_DIRECTION", 1},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___FLY_TO_SPECIAL_TARGET", 2},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___ABSOLUTE_START_AT_CURRENT_POS", 3},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___RESEND_PUNCH_WHEN_IN_RANGE", 4},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___DODGE", 5},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___BULL_MOVE", 6},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___SET_IDLE_TIME", 7},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___BLOCK", 8},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___BYPASS_BLOCKER", 9},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___SPAM_SEND_SPECIAL_ACTION", 10},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___STEP_AROUND", 11},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___FIT_TO_END_POS_Y", 12},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___IMMUNE_TO_BREAK_ATTACK", 13},
          {"ANIMATION_SPECIAL_CASE", "ANIMATION_SPECIAL_CASE___FAILED_THROW", 14},
          {"ATTACK_TYPES", "ATTACK_TYPE___HEAVY", 0},
          {"ATTACK_TYPES", "ATTACK_TYPE___LIGHT", 1},
          {"ATTACK_TYPES", "ATTACK_TYPE___THROW", 2},
          {"WEAPON_ANIMATION_TYPE", "WEAPON_ANIMATION_TYPE___UNARMED", 0},
          {"WEAPON_ANIMATION_TYPE", "WEAPON_ANIMATION_TYPE___BASH_1H", 1},
          {"WEAPON_ANIMATION_TYPE", "WEAPON_ANIMATION_TYPE___BASH_2H", 2},
          {"ATTACK_POSE", "ATTACK_POSE___POSE_DEFAULT", 0},
          {"ATTACK_POSE", "ATTACK_POSE___POSE_AFTER_DASH", 1},
          {"OVERRIDE_ATTACK_COMBO", "OVERRIDE_ATTACK_COMBO___NORMAL", 0},
          {"OVERRIDE_ATTACK_COMBO", "OVERRIDE_ATTACK_COMBO___KNOCKDOWN", 1},
          {"OVERRIDE_ATTACK_COMBO", "OVERRIDE_ATTACK_COMBO___STUN", 2},
          {"OVERRIDE_ATTACK_COMBO", "OVERRIDE_ATTACK_COMBO___HEAVY_DAM", 3},
          {"OVERRIDE_ATTACK_COMBO", "OVERRIDE_ATTACK_COMBO___FINISHING_MOVE", 4},
          {"OVERRIDE_ATTACK_COMBO", "OVERRIDE_ATTACK_COMBO___AREA_DAMAGE", 5},
          {"OVERRIDE_ATTACK_COMBO", "OVERRIDE_ATTACK_COMBO___COUNTER_ATTACK", 6},
          {"OVERRIDE_ATTACK_COMBO", "OVERRIDE_ATTACK_COMBO___KILL_PRONE_TARGET", 7},
          {"OVERRIDE_ATTACK_COMBO", "OVERRIDE_ATTACK_COMBO___SUPER_DAMAGE", 8},
          {"DAMAGE_POSE", "DAMAGE_POSE___NO_POSE", 0},
          {"DAMAGE_POSE", "DAMAGE_POSE___LIGHT_UPPER_LEFT", 1},
          {"DAMAGE_POSE", "DAMAGE_POSE___LIGHT_UPPER_STRAIGHT", 2},
          {"DAMAGE_POSE", "DAMAGE_POSE___LIGHT_UPPER_RIGHT", 3},
          {"DAMAGE_POSE", "DAMAGE_POSE___LIGHT_MIDDLE_LEFT", 4},
          {"DAMAGE_POSE", "DAMAGE_POSE___LIGHT_MIDDLE_STRAIGHT", 5},
          {"DAMAGE_POSE", "DAMAGE_POSE___LIGHT_MIDDLE_RIGHT", 6},
          {"DAMAGE_POSE", "DAMAGE_POSE___HEAVY_UPPER_LEFT", 7},
          {"DAMAGE_POSE", "DAMAGE_POSE___HEAVY_UPPER_STRAIGHT", 8},
          {"DAMAGE_POSE", "DAMAGE_POSE___HEAVY_UPPER_RIGHT", 9},
          {"DAMAGE_POSE", "DAMAGE_POSE___HEAVY_MIDDLE_LEFT", 10},
          {"DAMAGE_POSE", "DAMAGE_POSE___HEAVY_MIDDLE_STRAIGHT", 11},
          {"DAMAGE_POSE", "DAMAGE_POSE___HEAVY_MIDDLE_RIGHT", 12},
          {"DAMAGE_POSE", "DAMAGE_POSE___KNOCKDOWN_UPPER_LEFT", 13},
          {"DAMAGE_POSE", "DAMAGE_POSE___KNOCKDOWN_UPPER_STRAIGHT", 14},
          {"DAMAGE_POSE", "DAMAGE_POSE___KNOCKDOWN_UPPER_RIGHT", 15},
          {"DAMAGE_POSE", "DAMAGE_POSE___KNOCKDOWN_MIDDLE_LEFT", 16},
          {"DAMAGE_POSE", "DAMAGE_POSE___KNOCKDOWN_MIDDLE_STRAIGHT", 17},
          {"DAMAGE_POSE", "DAMAGE_POSE___KNOCKDOWN_MIDDLE_RIGHT", 18},
          {"DAMAGE_POSE", "DAMAGE_POSE___STUN_UPPER", 19},
          {"DAMAGE_POSE", "DAMAGE_POSE___STUN_MIDDLE", 20},
          {"DAMAGE_POSE", "DAMAGE_POSE___STUN_UPPER_BACK", 21},
          {"DAMAGE_POSE", "DAMAGE_POSE___STUN_MIDDLE_BACK", 22},
          {"DAMAGE_POSE", "DAMAGE_POSE___LIGHT_UPPER_BACK", 23},
          {"DAMAGE_POSE", "DAMAGE_POSE___LIGHT_MIDDLE_BACK", 24},
          {"DAMAGE_POSE", "DAMAGE_POSE___HEAVY_UPPER_BACK", 25},
          {"DAMAGE_POSE", "DAMAGE_POSE___HEAVY_MIDDLE_BACK", 26},
          {"DAMAGE_POSE", "DAMAGE_POSE___KNOCKDOWN_UPPER_BACK", 27},
          {"DAMAGE_POSE", "DAMAGE_POSE___KNOCKDOWN_MIDDLE_BACK", 28},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___NOTSET", 0},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___LIGHTATTACK", 4},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___HEAVYATTACK", 5},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___BLOCK", 6},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___DODGE", 7},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___COUNTERATTACK", 8},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___FINISHINGMOVE", 9},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___THROW", 10},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___DAMAGE", 11},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___STUNNED", 12},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___BULLMOVE", 13},
          {"ANIMATION_TYPE", "ANIMATOIN_TYPE___NOTUSED", 14},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___FLASHGRENADE", 15},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___ELECTRIFYARMOR", 16},
          {"ANIMATION_TYPE", "ANIMATION_TYPE___AI_SYSTEM_ONLY__ANY_ATTACK", 17},
          {"MODEL_ANIMATION_TYPE", "MODEL_ANIMATION_TYPE___KORVANK", 0},
          {"MODEL_ANIMATION_TYPE", "MODEL_ANIMATION_TYPE___BRANNOCK", 1},
          {"MODEL_ANIMATION_TYPE", "MODEL_ANIMATION_TYPE___ENEMY_1", 2},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___PUNCH", 0},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___NORMAL_ATTACK", 1},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___HITTAKEN", 2},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___FINISHING_MOVE", 3},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___THROW", 4},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___THROW_GRAB_FAILED", 5},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___BULLMOVE", 6},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___HEAVY_PUNCH", 7},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___RAGDOLL", 8},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___GRAPPLING_RELEASE", 9},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___GRAPPLING_LAND", 10},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___DODGE", 11},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___COUNTER_ATTACK", 12},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___STICK_FLICK", 13},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___ONE_FRAME_ACTION", 14},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___NEVER_FIRED", 15},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___IDLE_ALLOWED", 16},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___THROW_GRENADE", 17},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___ELECTRIFY_ARMOR", 18},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___STEP_AROUND_ATTACK", 19},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___BLOCK", 20},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___INITIAL_ATTACK", 21},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___INITIALIZE_BLOCK", 22},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___BREAK_LOOP", 23},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___STICK_REVERSE", 24},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___AFTER_DASH_ATTACK", 25},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___STEP", 26},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___DROP_WEAPON", 27},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___START_UBER_RAGE", 28},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___KILL_PRONE_TARGET", 29},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___ATTACK_BLOCKED", 30},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___START_SPEAK", 31},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___STOP_SPEAK", 32},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___BECKON", 33},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___ATTACK_DIR", 0},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___CHARACTER_MODE", 1},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___ATTACK_TYPE", 2},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___ATTACK_POSE", 3},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___DAMAGE_POSE", 4},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___WEAPON_ANIMATION_TYPE", 5},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___MODEL_ANIMATION_TYPE", 6},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___TARGET_MODE", 7},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___OVERRIDE_ATTACK_COMBO", 8},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___STATE_CHANGE_OVERRIDE", 9},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___TARGET_LOCK", 10},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___OPPONENT_MODEL_TYPE", 11},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___OPPONENT_WEAPON_TYPE", 12},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___KNEE", 13},
          {"TARGET_LOCK", "TARGET_LOCK___NO_TARGET", 0},
          {"TARGET_LOCK", "TARGET_LOCK___TARGET_LOCK", 1},
          {"OPPONENT_MODEL_TYPE", "OPPONENT_MODEL_TYPE___NONE", 0},
          {"OPPONENT_MODEL_TYPE", "OPPONENT_MODEL_TYPE___KORVANE", 1},
          {"OPPONENT_MODEL_TYPE", "OPPONENT_MODEL_TYPE___BRANNOCK", 2},
          {"OPPONENT_MODEL_TYPE", "OPPONENT_MODEL_TYPE___ENEMY_01", 3},
          {"OPPONENT_MODEL_TYPE", "OPPONENT_MODEL_TYPE___ENEMY_02_BIG_GUY", 4},
          {"OPPONENT_MODEL_TYPE", "OPPONENT_MODEL_TYPE___UNDERBOSS", 5},
          {"OPPONENT_MODEL_TYPE", "OPPONENT_MODEL_TYPE___ENEMY_03", 6},
          {"OPPONENT_WEAPON_TYPE", "OPPONENT_WEAPON_TYPE___NONE", -1},
          {"OPPONENT_WEAPON_TYPE", "OPPONENT_WEAPON_TYPE___BASH_1H", 0},
          {"OPPONENT_WEAPON_TYPE", "OPPONENT_WEAPON_TYPE___BASH_2H", 1},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___KRV", 0},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___BRN", 1},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___BS1", 2},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___EN1", 3},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___EN1_FAST", 4},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___EN2", 5},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___EN3", 6},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___EN1_FACE", 7},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___BRN_FACE", 8},
          {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___UB_FACE", 9},
          {"KNEE", "KNEE___NONE", 0},
          {"KNEE", "KNEE___LEFT", 1},
          {"KNEE", "KNEE___RIGHT", 2},
          {"KNEE", "KNEE___BOTH", 3},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___LARGE_HEAD_1", 0},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___LARGE_HEAD_2", 1},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___LARGE_HEAD_3", 2},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___MEDIUM_HEAD_1", 3},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___MEDIUM_HEAD_2", 4},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___MEDIUM_HEAD_3", 5},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___LARGE_HEAD_3KT", 6},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___SMALL_HEAD_1", 7},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___SMALL_HEAD_1KT", 8},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___MEDIUM_HEAD_MERC_1", 9},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___MEDIUM_HEAD_MERC_2", 10},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___SMALL_HEAD_MERC_1", 11},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___SMALL_HEAD_MERC_2", 12},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___LARGE_HEAD_GOATEE", 13},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___MEDIUM_HEAD_GOATEE", 14},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___HEAD_UNDERBOSS", 15},
          {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___HEAD_BRANNOCK", 16},
      });
}
