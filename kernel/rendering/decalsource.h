#pragma once
// The decals as the auxiliary 3D pass sees them: one source, installed by
// the class owning the decal managers, draws every manager's ring of quads
// with the device state decals take. While none is installed there are no
// decals.
class DecalSource {
public:
  virtual ~DecalSource() {}
  virtual void DrawDecals() = 0;
};

// Returns the previous source.
DecalSource* GetDecalSource();
DecalSource* SetDecalSource(DecalSource* source);
