#pragma once
// The load screen: a full-screen picture drawn straight to the graphics
// device. Activation draws it into both buffers of the swap chain and then
// freezes the screen: while the load screen is active the scene renders
// nothing, so the picture stays until it is switched off.
//
// LoadScreenNode (script type "LoadScreenNode") holds the picture and
// switches the load screen on and off through its messages "activate" and
// "deactivate".
#include <cstdint>

#include "kernel/scenegraph/node.h"

class Texture;

class LoadScreen {
public:
  // Becomes the global load screen; inactive.
  LoadScreen();
  ~LoadScreen();

  // Nothing while active. Otherwise logs, becomes active and draws the
  // texture (null: none) over the whole render target, once per buffer of
  // the swap chain; a pass whose begin-scene fails is skipped.
  void Activate(Texture* texture);
  void Deactivate() { m_active = 0; }
  bool IsActive() const { return m_active != 0; }

private:
  LoadScreen(const LoadScreen&) = delete;
  LoadScreen& operator=(const LoadScreen&) = delete;

  uint8_t m_active;
};

LoadScreen* GetLoadScreen();
// False while there is no load screen.
bool IsLoadScreenActive();
// Switches the current load screen off (the builtin "disablecurrentloadscreen").
void DisableCurrentLoadScreen();

class LoadScreenNode : public Node {
public:
  explicit LoadScreenNode(EntityType* type);
  ~LoadScreenNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(LoadScreenNode)); }

  // The image's asset name, "" without one.
  const char* GetImage() const;
  // Takes the texture of that name through the asset manager (an empty name,
  // or one naming no texture, leaves no image); the previous one is released.
  void SetImage(const char* name);
  Texture* GetImageTexture() const { return m_image; }
  void Activate();
  void Deactivate();

  static EntityType* s_type;

private:
  void ReleaseImage();

  Texture* m_image;
};

EntityType* RegisterLoadScreenNodeType();
void UnregisterLoadScreenNodeType();

// The load bar created at start-up. What reports progress through it belongs
// to the scene graph; the engine shell only creates it and keeps it.
class LoadBar {
public:
  // Becomes the global load bar.
  LoadBar();
  ~LoadBar();

private:
  LoadBar(const LoadBar&) = delete;
  LoadBar& operator=(const LoadBar&) = delete;
};

LoadBar* GetLoadBar();
