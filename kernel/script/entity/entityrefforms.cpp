/*
 * Translates entity references between live entities, text and stream cells, with RefForm as the
 * shared middle step. Writing goes through BuildRef, which chooses the form, and then FormToText
 * or WriteForm; reading goes through ParseText or ReadForm, and then FindLocal or ResolveForm
 * searches the node tree. Forms name entities by local id, so an id has meaning only below a known
 * fragment, the scene root or a singleton. Parents, children and singletons come from the node
 * services, and the helpers answer null or empty when there are none. The two Default methods
 * bypass all this and store a session id.
 */
#include "kernel/script/entity/entityrefforms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "libs/toolbox/logsink.h"

// Levels up in relative paths: the writer stores d = levels up + 1, and every
// reader (text, cells, deferred cells) climbs d - 1 fragment levels from the
// owner's fragment, so a reference across fragment levels resolves to the
// entity that was written. Every writer, with or without owner, uses the
// tagged cell form, and every reader expects it.

namespace {

const int kMaxPathIds = 4096;

enum RefMode { MODE_REL, MODE_ABS, MODE_EMBEDDED, MODE_OTHER };

Entity* ParentOf(Entity* entity) {
  NodeServices* nodes = GetNodeServices();
  return nodes && entity ? nodes->GetParent(entity) : nullptr;
}

Entity* FragmentOf(Entity* entity) {
  NodeServices* nodes = GetNodeServices();
  return nodes && entity ? nodes->FindFragmentNode(entity) : nullptr;
}

Entity* ParentFragmentOf(Entity* entity) { return FragmentOf(ParentOf(entity)); }

Entity* SceneRoot() {
  NodeServices* nodes = GetNodeServices();
  return nodes ? nodes->GetSceneRoot() : nullptr;
}

// The fragment one level above fragment; above the outermost fragment lies
// the scene root.
Entity* ClimbFragment(Entity* fragment) {
  Entity* root = SceneRoot();
  // The root has nothing above it, so one climb too many gives null and the path fails in
  // ResolveEntityRef instead of stopping at the root.
  if (!fragment || fragment == root) return nullptr;
  Entity* above = ParentFragmentOf(fragment);
  return above ? above : root;
}

// The fragments from the outermost one below the scene root down to
// fragment (inclusive); empty for null or the scene root.
void FragmentChain(Entity* fragment, vec<Entity*>& out) {
  out.Clear();
  Entity* root = SceneRoot();
  for (Entity* at = fragment; at && at != root; at = ParentFragmentOf(at)) out.PushBack(at);
  // The walk collects from the inside out, say C, B, A, and the swap turns it into A, B, C, so
  // that two chains can be compared from their outermost fragment on.
  for (int i = 0, j = out.Count() - 1; i < j; ++i, --j) {
    Entity* swap = out[i];
    out[i] = out[j];
    out[j] = swap;
  }
}

// Entity 7 in fragment 5 inside fragment 3 gives 3, 5, 7. value must not be null; its own id is
// added last, so the list is never empty.
void AbsoluteIds(Entity* value, vec<uint32_t>& out) {
  vec<Entity*> chain;
  FragmentChain(ParentFragmentOf(value), chain);
  out.Clear();
  for (int i = 0; i < chain.Count(); ++i) out.PushBack(chain[i]->GetLocalID());
  out.PushBack(value->GetLocalID());
}

// Climbs from the owner's fragment to the deepest fragment shared with the
// value's chain, then lists the value's ids below it.
void RelativeIds(Entity* value, Entity* ownerFragment, uint32_t* levelsUp, vec<uint32_t>& out) {
  vec<Entity*> ownerChain;
  vec<Entity*> valueChain;
  FragmentChain(ownerFragment, ownerChain);
  FragmentChain(ParentFragmentOf(value), valueChain);
  int common = 0;
  // Counts the leading fragments both chains share. With owner chain A, B and value chain A, C,
  // common is 1, so levelsUp is 1 and the ids are those of C and then value.
  while (common < ownerChain.Count() && common < valueChain.Count() && ownerChain[common] == valueChain[common])
    ++common;
  *levelsUp = static_cast<uint32_t>(ownerChain.Count() - common);
  out.Clear();
  for (int i = common; i < valueChain.Count(); ++i) out.PushBack(valueChain[i]->GetLocalID());
  out.PushBack(value->GetLocalID());
}

RefMode GetRefMode(Entity* owner, int32_t propertyId) {
  Str mode;
  const char* descriptor = owner->GetType() ? owner->GetType()->GetPropertyEditorDescriptor(propertyId) : nullptr;
  if (!EntityType::GetDescriptorValue(descriptor, "mode", mode)) return MODE_REL;
  if (StrEqualsNoCase(mode.CStr(), "rel")) return MODE_REL;
  if (StrEqualsNoCase(mode.CStr(), "abs")) return MODE_ABS;
  if (StrEqualsNoCase(mode.CStr(), "embedded")) return MODE_EMBEDDED;
  // BuildRef has no path for this mode: a value that fits neither the local nor the singleton
  // form, nor the scope form of a "logicalparent" cell, stays at kind 0 and is written as no
  // entity.
  return MODE_OTHER;
}

bool IsLogicalParent(int32_t propertyId) {
  const PropertyType* property = FindPropertyType(static_cast<uint32_t>(propertyId));
  return property && std::strcmp(property->GetName().CStr(), "logicalparent") == 0;
}

bool OwnerHasProperty(Entity* owner, int32_t propertyId) {
  return owner && owner->GetType() && owner->GetType()->HasProperty(propertyId);
}

Str PropertySignature(int32_t propertyId) {
  const PropertyType* property = FindPropertyType(static_cast<uint32_t>(propertyId));
  return property ? property->GetSignatureText() : Str("");
}

// The innermost singleton fragment above value, or null.
Entity* FindSingletonAbove(Entity* value, uint32_t* hash) {
  NodeServices* nodes = GetNodeServices();
  if (!nodes) return nullptr;
  for (Entity* fragment = ParentFragmentOf(value); fragment; fragment = ParentFragmentOf(fragment)) {
    const Str name = GetSingletonName(fragment);
    if (name.IsEmpty()) continue;
    const uint32_t nameHash = Crc32NoCase(name.CStr());
    // Readers reach the singleton through its hash alone, so a fragment is usable just when the
    // table gives back this very node; one that merely shares the registered fragment's name is
    // passed over.
    if (nodes->FindSingletonFragment(nameHash) != fragment) continue;
    *hash = nameHash;
    return fragment;
  }
  return nullptr;
}

// One reference in the form shared by text and cells.
struct RefForm {
  int m_kind = 0;  // 0: not expressible
  uint32_t m_levels = 0;  // kind 4: d (levels up + 1, or 0 for absolute)
  vec<uint32_t> m_ids;    // kind 3: the local id; kind 5: the hash first
};

void MakeAbsolute(Entity* value, RefForm& form) {
  form.m_kind = ENTITYREF_PATH;
  form.m_levels = 0;
  AbsoluteIds(value, form.m_ids);
}

// What names value as the property of owner. forCells adds the two rules
// of the cell writer: the scope entity and "logicalParent" give kind 2.
void BuildRef(Entity* value, Entity* owner, int32_t propertyId, Entity* scope, bool forCells, RefForm& form) {
  form.m_kind = 0;
  form.m_ids.Clear();
  if (!value) {
    form.m_kind = ENTITYREF_NONE;
    return;
  }
  // Without an owner or property there is no fragment to be relative to and no mode to ask, so a
  // node gets an absolute path and anything else stays at kind 0.
  if (!owner || propertyId == -1) {
    if (CastToNode(value)) MakeAbsolute(value, form);
    return;
  }
  const RefMode mode = GetRefMode(owner, propertyId);
  Entity* ownerFragment = GetOwnerFragment(owner);
  const bool toScope =
      (ownerFragment && value == ownerFragment) || (forCells && scope && value == scope);
  // The scope form is tried before the others. In text it needs relative mode; in cells
  // "logicalparent" gets it in any mode.
  if (toScope && (mode == MODE_REL || (forCells && IsLogicalParent(propertyId)))) {
    form.m_kind = ENTITYREF_SCOPE;
    return;
  }
  const bool isNode = CastToNode(value) != nullptr;
  // An embedded reference is written by local id alone, even when the value is no node. In the
  // other modes this short form needs a node in the owner's own fragment, since readers look the
  // id up there.
  if (mode == MODE_EMBEDDED || (isNode && ownerFragment && ParentFragmentOf(value) == ownerFragment)) {
    form.m_kind = ENTITYREF_LOCAL;
    form.m_ids.PushBack(value->GetLocalID());
    return;
  }
  if (!isNode) return;
  uint32_t hash = 0;
  // A singleton above the value wins over both the absolute and the relative path, so the
  // reference does not depend on where that singleton hangs in the scene.
  if (Entity* singleton = FindSingletonAbove(value, &hash)) {
    form.m_kind = ENTITYREF_SINGLETON;
    form.m_ids.PushBack(hash);
    vec<Entity*> valueChain;
    FragmentChain(ParentFragmentOf(value), valueChain);
    int below = 0;
    while (below < valueChain.Count() && valueChain[below] != singleton) ++below;
    // Ids of the fragments between the singleton and the value. For the chain A, S, B with
    // singleton S, below is 1, so the form holds the hash of S, the id of B and the value's id.
    for (int i = below + 1; i < valueChain.Count(); ++i) form.m_ids.PushBack(valueChain[i]->GetLocalID());
    form.m_ids.PushBack(value->GetLocalID());
    return;
  }
  if (mode == MODE_ABS) {
    MakeAbsolute(value, form);
  } else if (mode == MODE_REL) {
    form.m_kind = ENTITYREF_PATH;
    RelativeIds(value, ownerFragment, &form.m_levels, form.m_ids);
    // Adding 1 keeps 0 free for absolute paths: one level up is stored as 2, and a value in a
    // fragment below the owner's as 1.
    form.m_levels += 1;
  }
}

// Must stay in step with WriteForm, because CountStreamCells announces the length that
// WriteToStream then fills. A path of two ids takes 5 cells: tag, levels, count and the ids.
int32_t FormCellCount(const RefForm& form) {
  switch (form.m_kind) {
    case ENTITYREF_LOCAL: return 2;
    case ENTITYREF_PATH: return 3 + form.m_ids.Count();
    case ENTITYREF_SINGLETON: return 2 + form.m_ids.Count();
    default: return 1;
  }
}

// A form that cannot be expressed is written as no entity, so that the
// stream stays readable.
int32_t WriteForm(const RefForm& form, StreamWord* cells) {
  switch (form.m_kind) {
    case ENTITYREF_SCOPE:
      cells[0] = ENTITYREF_SCOPE;
      return 1;
    case ENTITYREF_LOCAL:
      cells[0] = ENTITYREF_LOCAL;
      cells[1] = form.m_ids[0];
      return 2;
    // The text ../5/9 becomes the path tag, 2, 2, 5, 9: levels, id count, ids.
    case ENTITYREF_PATH:
      cells[0] = ENTITYREF_PATH;
      cells[1] = form.m_levels;
      cells[2] = static_cast<StreamWord>(form.m_ids.Count());
      for (int i = 0; i < form.m_ids.Count(); ++i) cells[3 + i] = form.m_ids[i];
      return 3 + form.m_ids.Count();
    case ENTITYREF_SINGLETON:
      cells[0] = ENTITYREF_SINGLETON;
      cells[1] = static_cast<StreamWord>(form.m_ids.Count());
      for (int i = 0; i < form.m_ids.Count(); ++i) cells[2 + i] = form.m_ids[i];
      return 2 + form.m_ids.Count();
    default:
      cells[0] = ENTITYREF_NONE;
      return 1;
  }
}

// Reads one tagged form; false for an unknown tag or counts out of range.
bool ReadForm(const StreamWord* cells, RefForm& form, int32_t* used) {
  form.m_ids.Clear();
  form.m_levels = 0;
  form.m_kind = static_cast<int>(cells[0]);
  *used = 1;
  switch (form.m_kind) {
    case ENTITYREF_NONE:
    case ENTITYREF_SCOPE:
      return true;
    case ENTITYREF_LOCAL:
      form.m_ids.PushBack(cells[1]);
      *used = 2;
      return true;
    case ENTITYREF_PATH: {
      form.m_levels = cells[1];
      const uint32_t count = cells[2];
      *used = 3 + static_cast<int32_t>(count > kMaxPathIds ? 0 : count);
      // An oversized count reports the three header cells as used and reads none of the ids behind
      // them.
      if (count > kMaxPathIds) return false;
      for (uint32_t i = 0; i < count; ++i) form.m_ids.PushBack(cells[3 + i]);
      return true;
    }
    case ENTITYREF_SINGLETON: {
      const uint32_t count = cells[1];
      *used = 2 + static_cast<int32_t>(count > kMaxPathIds ? 0 : count);
      if (count > kMaxPathIds) return false;
      for (uint32_t i = 0; i < count; ++i) form.m_ids.PushBack(cells[2 + i]);
      return true;
    }
    default:
      return false;
  }
}

void AppendId(Str& out, uint32_t id) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "/%u", id);
  out += buffer;
}

// The text of a form; kind 5 takes the name from the singleton table (the
// empty text when the singleton is not loaded).
void FormToText(const RefForm& form, Str& out) {
  out = "";
  // Kind 0 and ENTITYREF_NONE both end as the empty text, which ParseText reads back as no entity.
  switch (form.m_kind) {
    case ENTITYREF_SCOPE:
      out = "0";
      return;
    case ENTITYREF_LOCAL:
      out = ".";
      AppendId(out, form.m_ids[0]);
      return;
    case ENTITYREF_PATH:
      for (uint32_t i = 0; i < form.m_levels; ++i) out += '.';
      for (int i = 0; i < form.m_ids.Count(); ++i) AppendId(out, form.m_ids[i]);
      return;
    case ENTITYREF_SINGLETON: {
      NodeServices* nodes = GetNodeServices();
      Entity* singleton = nodes && form.m_ids.Count() ? nodes->FindSingletonFragment(form.m_ids[0]) : nullptr;
      if (!singleton) return;
      out = "//";
      out += GetSingletonName(singleton);
      for (int i = 1; i < form.m_ids.Count(); ++i) AppendId(out, form.m_ids[i]);
      return;
    }
    default:
      return;
  }
}

// Reads "/%u" groups from text; false when a group is no number.
bool ParseIds(const char* text, vec<uint32_t>& out) {
  while (*text == '/') {
    ++text;
    char* end = nullptr;
    const unsigned long id = std::strtoul(text, &end, 10);
    // The first test catches an empty group such as a trailing slash, the second a group with
    // other characters behind its digits, such as /12x. Ids read before the bad group stay in out.
    if (end == text || (*end != '/' && *end != 0)) return false;
    out.PushBack(static_cast<uint32_t>(id));
    text = end;
  }
  return *text == 0;
}

// Classifies a reference text; false when it is none of the forms.
bool ParseText(const char* text, RefForm& form) {
  form.m_ids.Clear();
  form.m_levels = 0;
  form.m_kind = 0;
  if (!text || !text[0]) {
    form.m_kind = ENTITYREF_NONE;
    return true;
  }
  if (std::strcmp(text, "0") == 0) {
    form.m_kind = ENTITYREF_SCOPE;
    return true;
  }
  // This must come before the path test below, which also accepts a leading slash but fails on the
  // empty group between the two.
  if (text[0] == '/' && text[1] == '/') {
    const char* name = text + 2;
    const char* slash = std::strchr(name, '/');
    const Str singleton(name, slash ? static_cast<int32_t>(slash - name) : static_cast<int32_t>(std::strlen(name)));
    form.m_kind = ENTITYREF_SINGLETON;
    form.m_ids.PushBack(Crc32NoCase(singleton.CStr()));
    return !slash || ParseIds(slash, form.m_ids);
  }
  if (text[0] != '.' && text[0] != '/') return false;
  uint32_t dots = 0;
  while (text[dots] == '.') ++dots;
  if (!ParseIds(text + dots, form.m_ids)) return false;
  form.m_levels = dots;
  // ./7 is a local reference, while ./7/3 is a path with level 1 and /7 a path from the scene root
  // with level 0.
  form.m_kind = (dots == 1 && form.m_ids.Count() == 1) ? ENTITYREF_LOCAL : ENTITYREF_PATH;
  return true;
}

Entity* ScopeFragment(Entity* owner, Entity* scope) {
  if (scope) return CastToFragmentNode(scope) ? scope : FragmentOf(scope);
  return GetOwnerFragment(owner);
}

Entity* FindLocal(Entity* fragment, uint32_t localId) {
  NodeServices* nodes = GetNodeServices();
  Entity* found = nullptr;
  if (nodes && fragment && nodes->FindByLocalId(fragment, localId, &found)) return found;
  return fragment ? FindChildByLocalId(fragment, localId) : nullptr;
}

// While a fragment is applied, a reference from one of the entities it made
// that stays within their fragment names the entities this apply made: an
// earlier copy of the same fragment in the scope carries the same ids.
Entity* FindApplied(const RefForm& form, Entity* owner) {
  NodeServices* nodes = GetNodeServices();
  // Level 1 means no climb, so such a path stays in the owner's fragment just like a local
  // reference.
  const bool within = form.m_kind == ENTITYREF_LOCAL || (form.m_kind == ENTITYREF_PATH && form.m_levels == 1);
  if (!nodes || !owner || !within || form.m_ids.Count() == 0) return nullptr;
  Entity* at = nullptr;
  if (!nodes->FindAppliedLocal(owner, form.m_ids[0], &at)) return nullptr;
  // The first id is looked up among the applied entities, the rest below it one by one. A miss
  // gives null, and the callers then go on to their ordinary lookup.
  for (int i = 1; at && i < form.m_ids.Count(); ++i) at = FindChildByLocalId(at, form.m_ids[i]);
  return at;
}

// Resolves a path or singleton form; a path climbs d - 1 levels from the
// owner's fragment (d >= 1 with an owner), else starts at the scene root.
Entity* ResolveForm(const RefForm& form, Entity* owner) {
  if (Entity* applied = FindApplied(form, owner)) return applied;
  EntityRefResolver resolver;
  for (int i = 0; i < form.m_ids.Count(); ++i) resolver.m_ids.PushBack(form.m_ids[i]);
  if (form.m_kind == ENTITYREF_PATH) {
    // Level 2 becomes one climb; without an owner the stored level is ignored and the ids are
    // followed from the scene root.
    const bool relative = owner && form.m_levels >= 1;
    resolver.m_base = relative ? owner : SceneRoot();
    resolver.m_levelsUp = relative ? static_cast<int32_t>(form.m_levels - 1) : 0;
    // ResolveEntityRef takes a null base to mean a singleton and would look up the first local id
    // as a hash, so a path without a base has to stop here.
    if (!resolver.m_base) return nullptr;
  }
  Entity* found = nullptr;
  ResolveEntityRef(resolver, &found, false);
  return found;
}

}  // namespace

Entity* GetOwnerFragment(Entity* owner) { return ParentFragmentOf(owner); }

Str GetSingletonName(Entity* fragment) {
  NodeServices* nodes = GetNodeServices();
  return nodes && fragment ? nodes->GetFragmentDisplayName(fragment) : Str("");
}

Entity* FindChildByLocalId(Entity* node, uint32_t localId) {
  NodeServices* nodes = GetNodeServices();
  if (!nodes || !node) return nullptr;
  for (Entity* child = nodes->GetFirstChild(node); child; child = nodes->GetNextSibling(child)) {
    // The id is tested before the fragment check, so a nested fragment can be found itself, but
    // its contents are skipped, as local ids count within one fragment. A path gets inside by
    // calling this again with that fragment as node.
    if (child->GetLocalID() == localId) return child;
    if (CastToFragmentNode(child)) continue;
    if (Entity* found = FindChildByLocalId(child, localId)) return found;
  }
  return nullptr;
}

bool ResolveEntityRef(const EntityRefResolver& resolver, Entity** out, bool assign) {
  *out = nullptr;
  if (resolver.m_ids.Count() == 0) return false;
  Entity* at = nullptr;
  int first = 0;
  if (resolver.m_base) {
    Entity* root = SceneRoot();
    // The base is the owner, not a starting node: the search begins at the fragment around it. The
    // scene root is used as it is, and it also serves an owner for which no fragment is found.
    at = resolver.m_base == root ? root : GetOwnerFragment(resolver.m_base);
    if (!at) at = root;
    for (int32_t level = 0; at && level < resolver.m_levelsUp; ++level) at = ClimbFragment(at);
  } else {
    NodeServices* nodes = GetNodeServices();
    at = nodes ? nodes->FindSingletonFragment(resolver.m_ids[0]) : nullptr;
    // The first id was the singleton's hash, so the walk starts with the second; a form with the
    // hash alone gives the singleton fragment itself.
    first = 1;
  }
  for (int i = first; at && i < resolver.m_ids.Count(); ++i) at = FindChildByLocalId(at, resolver.m_ids[i]);
  if (!at) return false;
  *out = at;
  // The property is set only once the whole path is found, so a failed try does not touch it.
  if (assign && resolver.m_owner) {
    ValueCell cell;
    SetCellPointer(&cell, at);
    resolver.m_owner->SetProperty(resolver.m_propertyId, &cell);
  }
  return true;
}

// ---------------------------------------------------------------- EntityType

int32_t EntityType::SkipInStream(const StreamWord* cells) const {
  // A count no stream can hold answers the largest length, which every
  // caller that checks lengths refuses.
  int64_t count = 1;
  // The sum is made in 64 bits so that it cannot wrap: a count of 4294967295 gives 4294967298 for
  // a path and is then cut to 0x7FFFFFFF.
  switch (cells[0]) {
    case ENTITYREF_LOCAL: count = 2; break;
    case ENTITYREF_PATH: count = 3 + static_cast<int64_t>(cells[2]); break;
    case ENTITYREF_SINGLETON: count = 2 + static_cast<int64_t>(cells[1]); break;
    default: break;
  }
  return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count);
}

// The cells must be in the machine's own order on entry, because tag and count are read from them
// before the swap.
int32_t EntityType::SwapEndian(StreamWord* cells) const {
  const int32_t count = SkipInStream(cells);
  const int32_t header = cells[0] == ENTITYREF_PATH ? 3 : (cells[0] == ENTITYREF_SINGLETON ? 2 : count);
  // Ids beyond kMaxPathIds are no record this code wrote: only the header is swapped.
  const int32_t swapped = count - header > kMaxPathIds ? header : count;
  for (int32_t i = 0; i < swapped; ++i) cells[i] = __builtin_bswap32(cells[i]);
  return count;
}

Str& EntityType::ToText(Str& out, const ValueCell* value, int, bool withPath) const {
  Entity* entity = GetCellEntity(value);
  char buffer[16];
  if (!entity) {
    out = "None";
    return out;
  }
  // A plain number is given when no path is asked for or the entity is no node; it is the session
  // id, not the local id used in references.
  if (!withPath || !CastToNode(entity)) {
    std::snprintf(buffer, sizeof(buffer), "%d", entity->GetSessionID());
    out = buffer;
    return out;
  }
  // This path is for display. It joins names, with the session id where a name is empty, as in
  // /level/12, so it is not the local id path that FromText reads.
  vec<Entity*> chain;
  FragmentChain(ParentFragmentOf(entity), chain);
  chain.PushBack(entity);
  out = "";
  for (int i = 0; i < chain.Count(); ++i) {
    out += '/';
    const char* name = chain[i]->GetName();
    if (name && name[0]) {
      out += name;
    } else {
      std::snprintf(buffer, sizeof(buffer), "%d", chain[i]->GetSessionID());
      out += buffer;
    }
  }
  return out;
}

int32_t EntityType::FromText(const char* text, ValueCell* value, Entity* owner, int32_t) const {
  const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  RefForm form;
  if (!owner) {
    SetCellPointer(value, nullptr);
    if (length == 0) return 0;
    Entity* found = nullptr;
    if (ParseText(text, form) && form.m_kind == ENTITYREF_PATH) {
      // With no owner there is nothing to climb from: both ../3/7 and a local ./7 are looked up
      // from the scene root. Scope and singleton texts end with null and the log line below.
      form.m_levels = 0;
      found = ResolveForm(form, nullptr);
    } else if (form.m_kind == ENTITYREF_LOCAL) {
      form.m_kind = ENTITYREF_PATH;
      form.m_levels = 0;
      found = ResolveForm(form, nullptr);
    }
    if (!found) FormLogLine("An entity ref with an unknown property owner couldn't be resolved\n");
    SetCellPointer(value, found);
    return length;
  }
  // Text in none of the forms leaves value as it was, whereas a well-formed reference that is not
  // found sets it to null.
  if (!ParseText(text, form)) return length;
  Entity* found = nullptr;
  switch (form.m_kind) {
    case ENTITYREF_NONE:
      break;
    case ENTITYREF_SCOPE:
      found = ScopeFragment(owner, nullptr);
      break;
    case ENTITYREF_LOCAL:
      found = FindLocal(ScopeFragment(owner, nullptr), form.m_ids[0]);
      if (!found)
        FormLogLine(
            "A local entity ref couldn't be resolved, use the 'Jump to Node' button to go to the node with the "
            "given entity ref\n");
      break;
    case ENTITYREF_PATH:
      found = form.m_ids.Count() ? ResolveForm(form, owner) : nullptr;
      if (!found && form.m_ids.Count())
        FormLogLine(
            "An external entity ref couldn't be resolved, use the 'Jump to Node' button to go to the node with the "
            "given entity ref\n");
      break;
    case ENTITYREF_SINGLETON:
      found = ResolveForm(form, owner);
      if (!found)
        FormLogLine(
            "A singleton entity ref couldn't be resolved, use the 'Jump to Node' button to go to the node with "
            "the given entity ref\n");
      break;
  }
  SetCellPointer(value, found);
  return length;
}

Str& EntityType::ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                                 int) const {
  RefForm form;
  BuildRef(GetCellEntity(value), owner, propertyId, nullptr, false, form);
  FormToText(form, out);
  return out;
}

Str& EntityType::StreamToText(Str& out, const StreamWord* cells, int32_t* cellsUsed, int) const {
  RefForm form;
  int32_t used = 1;
  if (!ReadForm(cells, form, &used)) form.m_kind = 0;
  if (cellsUsed) *cellsUsed = used;
  FormToText(form, out);
  return out;
}

int32_t EntityType::TextToStream(void*, const Str& text, StreamWord* cells) const {
  RefForm form;
  // The text is recoded without looking for the entity, so it need not be loaded. Zero means
  // nothing was written; the empty text gives 1 cell, the tag for none.
  if (!ParseText(text.CStr(), form)) return 0;
  return WriteForm(form, cells);
}

int32_t EntityType::WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                                  Entity* scope) const {
  // cells must have room for the number CountStreamCells gives for the same arguments, as no
  // capacity is passed in.
  RefForm form;
  BuildRef(GetCellEntity(value), owner, propertyId, scope, true, form);
  return WriteForm(form, cells);
}

int64_t EntityType::CountStreamCells(const ValueCell* value, Entity* owner, int32_t propertyId,
                                     Entity* scope) const {
  RefForm form;
  BuildRef(GetCellEntity(value), owner, propertyId, scope, true, form);
  return FormCellCount(form);
}

int32_t EntityType::ReadFromStream(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                                   Entity* scope, void*) const {
  RefForm form;
  int32_t used = 1;
  SetCellPointer(value, nullptr);
  if (!ReadForm(cells, form, &used)) return used;
  const bool withOwner = owner && propertyId != -1;
  Entity* found = nullptr;
  switch (form.m_kind) {
    case ENTITYREF_NONE:
      break;
    case ENTITYREF_SCOPE:
      // BuildRef gives this form to the scope entity as well, so the scope itself is returned,
      // even when it is no fragment node.
      found = scope ? scope : ScopeFragment(owner, nullptr);
      break;
    case ENTITYREF_LOCAL:
      // Three places are tried in turn: the entities of the running apply, the fragment, and, for
      // a scope that is no fragment node, the nodes below that scope.
      found = withOwner ? FindApplied(form, owner) : nullptr;
      if (!found) found = FindLocal(ScopeFragment(owner, scope), form.m_ids[0]);
      if (!found && scope && !CastToFragmentNode(scope)) found = FindChildByLocalId(scope, form.m_ids[0]);
      if (!found && withOwner)
        FormLogLine(
            "A local entity ref (property name: %s) couldn't be resolved, use the 'Jump to Node' button to go to "
            "the node with the given entity ref\n",
            PropertySignature(propertyId).CStr());
      break;
    case ENTITYREF_PATH:
    case ENTITYREF_SINGLETON:
      found = ResolveForm(form, withOwner ? owner : nullptr);
      if (found || !withOwner) break;
      if (OwnerHasProperty(owner, propertyId)) {
        // While the type has the property, the miss is recorded as a flag on the owner without a
        // log line; the messages below are for properties the type lacks.
        owner->SetFlags(owner->GetFlags() | Entity::FLAG_UNRESOLVED_REFERENCE);
      } else if (form.m_kind == ENTITYREF_PATH) {
        FormLogLine(
            "An external entity ref (property name: %s) couldn't be resolved, use the 'Jump to Node' button to go "
            "to the node with the given entity ref\n",
            PropertySignature(propertyId).CStr());
      } else {
        FormLogLine(
            "A singleton entity ref (property name: %s) couldn't be resolved as it no longer exists as a valid "
            "property, use the 'Jump to Node' button to go to the node with the given entity ref\n",
            PropertySignature(propertyId).CStr());
      }
      break;
  }
  SetCellPointer(value, found);
  // The length is returned even when nothing was found, so the caller can step to the next value.
  return used;
}

bool EntityType::ReadFromStreamResolving(const StreamWord* cells, ValueCell* value, int32_t* cellsUsed,
                                         Entity* owner, int32_t propertyId) const {
  RefForm form;
  int32_t used = 1;
  SetCellPointer(value, nullptr);
  const bool known = ReadForm(cells, form, &used);
  if (cellsUsed) *cellsUsed = used;
  if (!known) return false;
  Entity* found = nullptr;
  switch (form.m_kind) {
    case ENTITYREF_NONE:
      // No entity is a valid answer: true with a null value, whereas false means the reference is
      // not resolved.
      return true;
    case ENTITYREF_SCOPE:
      found = ScopeFragment(owner, nullptr);
      break;
    case ENTITYREF_LOCAL:
      found = FindLocal(ScopeFragment(owner, nullptr), form.m_ids[0]);
      break;
    default:
      // Paths and singletons are resolved only for a property the owner's type has; this test also
      // stops a null owner.
      if (!OwnerHasProperty(owner, propertyId)) return false;
      found = ResolveForm(form, owner);
      break;
  }
  SetCellPointer(value, found);
  return found != nullptr;
}

int32_t EntityType::WriteToStreamDefault(const ValueCell* value, StreamWord* cells) const {
  Entity* entity = GetCellEntity(value);
  // This cell holds a bare session id without a tag, so it must be read with ReadFromStreamDefault
  // or StreamToTextShort, not with the tagged readers.
  cells[0] = static_cast<StreamWord>(entity ? entity->GetSessionID() : -1);
  return 1;
}

int32_t EntityType::ReadFromStreamDefault(const StreamWord* cells, ValueCell* value) const {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  const int32_t sessionId = static_cast<int32_t>(cells[0]);
  // Every negative id gives null, not just the -1 that stands for none.
  SetCellPointer(value, registry && sessionId >= 0 ? registry->GetEntity(sessionId) : nullptr);
  return 1;
}

Str& EntityType::StreamToTextShort(Str& out, const StreamWord* cells, int32_t* cellsUsed, int) const {
  const int32_t sessionId = static_cast<int32_t>(cells[0]);
  if (cellsUsed) *cellsUsed = 1;
  // Only -1 reads as none here; another number is printed without asking the registry whether the
  // slot is in use.
  if (sessionId == -1) {
    out = "None";
    return out;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%d", sessionId);
  out = buffer;
  return out;
}
