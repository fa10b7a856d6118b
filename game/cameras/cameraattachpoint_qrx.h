/*
 * Declares one script module type and the typed property keys through which other code reads a
 * placed point's settings. The keys hold no per-point values: a caller pairs a key with an entity
 * to reach that entity's own value. Names, defaults and editor ranges sit with the definitions, so
 * changing them leaves this interface alone.
 */
#pragma once
// CameraAttachPoint (module 110): a placed pivot that carries the settings
// of one fixed camera position for the set-position camera.
#include "game/gamemodules.h"

namespace cameraattachpoint {

// Empty because the settings are script properties, not C++ members; the type serves as the tag
// that ties keys and registration to one module.
struct CameraAttachPoint : ScriptModule<CameraAttachPoint> {};
using P = CameraAttachPoint::Property<float>;
using E = CameraAttachPoint::Property<EntityRef>;

// The extern is needed: a namespace-scope const is otherwise private to its source file, and other
// files could not link to these keys. The trailing numbers give each property's position, so
// inserting one shifts all that follow.
extern const CameraAttachPoint::Property<bool> kIsTrolleyCam;  // 0 m_tIsTrolleyCam
extern const P kMinDistance;                                   // 1
extern const E kMinDistEscapeAttachPoint;                      // 2
extern const P kMaxDistance;                                   // 3
extern const E kMaxDistEscapeAttachPoint;                      // 4
extern const E kIgnoreAttach;                                  // 5
extern const P kLookAtHeight;                                  // 6
extern const P kPitchSpeed;                                    // 7
extern const P kPitchMaxMin;                                   // 8
extern const P kHeadingSpeed;                                  // 9
extern const P kHeadingMaxMin;                                 // 10
extern const P kYMoveSpeed;                                    // 11
extern const P kYMaxMove;                                      // 12
extern const P kYMinMove;                                      // 13
extern const P kXMoveSpeed;                                    // 14
extern const P kXMaxMove;                                      // 15
extern const P kXMinMove;                                      // 16
extern const P kZMoveSpeed;                                    // 17
extern const P kZMaxMove;                                      // 18
extern const P kZMinMove;                                      // 19
extern const P kMoveAwayDistance;                              // 20
extern const P kMoveCloserDistance;                            // 21

}  // namespace cameraattachpoint
