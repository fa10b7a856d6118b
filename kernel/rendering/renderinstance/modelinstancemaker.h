#pragma once
// The renderer's maker of model render instances: MeshRI, SkinnedRI and
// ClothRI for the meshes of a model, with the master render algorithm's
// shadow mode deciding about shadow-hull instances.
class ModelRenderInstanceMaker;

ModelRenderInstanceMaker* GetRendererModelInstanceMaker();
