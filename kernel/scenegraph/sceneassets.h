#pragma once
// What the scene nodes ask of the asset manager about text resources. The
// asset manager installs its implementation when it starts; until then the
// current one is null and text slots hold no resource.
#include <cstdint>

class Entity;
class TextResource;

class SceneTextResources {
public:
  virtual ~SceneTextResources() {}
  // Finds or loads the text resource of that name and records owner as its
  // user (its count raised); null when there is none.
  virtual TextResource* Acquire(const char* name, Entity* owner) = 0;
  virtual void Release(TextResource* resource, Entity* owner) = 0;
  virtual const char* GetName(TextResource* resource) const = 0;
  virtual int GetPieceCount(TextResource* resource) const = 0;
  virtual const char* GetPieceIdentifier(TextResource* resource, int index) const = 0;
  virtual const char* GetPieceText(TextResource* resource, int index) const = 0;
  // Copies at most size - 1 characters and terminates.
  virtual void CopyPieceTextWide(TextResource* resource, int index, uint16_t* out, int size) const = 0;
};

SceneTextResources* GetSceneTextResources();
SceneTextResources* SetSceneTextResources(SceneTextResources* resources);
