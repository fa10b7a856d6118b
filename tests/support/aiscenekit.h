#pragma once
// A scene that plays an AI level, for programs that run one outside a test
// fixture (fuzz targets, benchmarks): the script and asset kits, the scene
// graph's and the AI's node types, the middleware started with the
// engine's callbacks and classes (with the host's changes) whose hierarchical
// databases are files in memory read at once, and a scene root whose
// clocks the program advances. The scene goes first, then the AI, as the
// engine shuts down.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "libs/toolbox/vector.h"

class AIAsset;
class AIBrainNode;
class AssetKit;
class CollisionNode;
class FakeSceneClocks;
class Node;
class SceneNode;
class ScriptKit;

class AISceneKit {
public:
  // adjust changes the parameter block before the middleware starts (null:
  // the engine's block as it is).
  explicit AISceneKit(void (*adjust)(Wayfind::CParamBlock&) = nullptr);
  ~AISceneKit();

  AISceneKit(const AISceneKit&) = delete;
  AISceneKit& operator=(const AISceneKit&) = delete;

  // False when the middleware or the scene root did not start.
  bool IsStarted() const { return m_started; }
  // Serves the bytes as the database stream of that path.
  void AddDatabase(const char* path, const std::string& bytes);
  // The AI asset of the engine path holding the file's bytes, read from
  // memory as its derived body carries them; null when it refused them.
  AIAsset* MakeAsset(const char* path, const void* data, size_t size);
  // A node of the native type below the scene root; null for none.
  Node* MakeNode(const char* typeName);
  CollisionNode* MakeVolume(const Vector& position);
  // Advances the scene's millisecond clock, then ticks the scene.
  void Tick(uint64_t milliseconds);
  SceneNode* Scene() const { return m_scene; }
  // Deletes the scene with its nodes, then shuts the AI down (the
  // destructor does it when the program did not).
  void Shutdown();

private:
  ScriptKit* m_kit = nullptr;
  AssetKit* m_assets = nullptr;
  FakeSceneClocks* m_clocks = nullptr;
  SceneNode* m_scene = nullptr;
  bool m_started = false;
  bool m_shutDown = false;
};

// The brain node's physics volume moved by the velocity the middleware gave
// the node over the seconds, as a character does; a velocity that is not
// finite moves nothing.
void MoveByAIVelocity(AIBrainNode* brain, float seconds);
