#pragma once
// Culling groups (module 152) and culling boxes (module 144): a group names
// the visibility groups shown while a viewer stands in any of the boxes
// below it; each box keeps the nearest group above it.
#include "game/common/enginemessages.h"

struct CullingGroup : ScriptModule<CullingGroup> {};
struct CullingBox : ScriptModule<CullingBox> {};

namespace cullinggroup {

extern const CullingGroup::Property<ScriptList<EntityRef>> kVisibilityGroupList;  // 0

// Draws the group's enabled boxes for nTime seconds in vColor.
constexpr ScriptMessage<void(float, Vector)> kAnnotateGroup{"stopmode_annotate_group(nTime:number,vColor:vector)"};

}  // namespace cullinggroup

namespace cullingbox {

extern const CullingBox::Property<EntityRef> kCullingGroup;  // 0

// The box's group as the hierarchy stands now.
constexpr ScriptMessage<EntityRef()> kFindCullingGroup{"stopmode_find_culling_group:entity"};

}  // namespace cullingbox
