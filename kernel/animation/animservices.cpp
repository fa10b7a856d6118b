/*
 * Keeps the installed asset service and character service as two plain global pointers and answers
 * character lookups through the second.
 */
#include "kernel/animation/animservices.h"

#include "kernel/scenegraph/node.h"

namespace {
AnimationAssets* g_assets = nullptr;
CharacterAnimation* g_character = nullptr;
}  // namespace

AnimationAssets* GetAnimationAssets() { return g_assets; }

// The old pointer goes back to the caller and is not deleted here, so an installer can restore it
// later.
AnimationAssets* SetAnimationAssets(AnimationAssets* assets) {
  AnimationAssets* previous = g_assets;
  g_assets = assets;
  return previous;
}

CharacterAnimation* GetCharacterAnimation() { return g_character; }

CharacterAnimation* SetCharacterAnimation(CharacterAnimation* character) {
  CharacterAnimation* previous = g_character;
  g_character = character;
  return previous;
}

Node* CastToCharacter(Entity* entity) {
  return g_character && entity ? g_character->CastToCharacter(entity) : nullptr;
}

Node* FindCharacterFrom(Node* node) {
  for (Node* up = node; up; up = up->GetParent())
    if (Node* character = CastToCharacter(up)) return character;
  return nullptr;
}
