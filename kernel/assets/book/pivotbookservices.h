#pragma once
// The asset system's pivot books behind the collision nodes' seam.
#include "kernel/scenegraph/collisionservices.h"

class AssetPivotBooks : public ScenePivotBooks {
public:
  PivotBook* Acquire(const char* path, Entity* owner) override;
  void Release(PivotBook* book, Entity* owner) override;
  const char* GetName(PivotBook* book) const override;
  Entity* GetEntity(PivotBook* book) const override;
  int GetSheetCount(PivotBook* book) const override;
  Entity* GetSheet(PivotBook* book, int index) const override;
  Entity* FindSheetById(PivotBook* book, int64_t id) const override;
  Entity* FindSheetByName(PivotBook* book, const char* name) const override;
  const char* GetSheetName(Entity* sheet) const override;
  int64_t GetSheetId(Entity* sheet) const override;
  uint32_t GetCollisionMask(Entity* sheet) const override;
  void AddUser(Entity* sheet, Entity* node) override;
  void RemoveUser(Entity* sheet, Entity* node) override;
  // The sheet's NotifyUser (codes 0, 3, 4, 5) to the node; false for a node
  // or sheet that is none.
  bool Apply(Entity* sheet, Entity* node) override;
  bool IsPivotSheet(Entity* entity) const override;
  uint16_t GetMaterialIndex(Entity* sheet) const override;
};
