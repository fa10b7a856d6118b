/*
 * Grows a vertex buffer of grass blades from a seed and a few properties. Setters that shape the
 * blades call GenerateBlades, which replaces the buffer, seeds one generator and fills the
 * variations in turn, each blade once for either way of splitting a terrain cell. Reading a file
 * or derived data suppresses generation, so a run of setters ends in a single rebuild. The blades
 * themselves are never saved: derived data hold only the header, and the buffer is made again
 * after reading it.
 */
#include "kernel/assets/terrain/grassasset/grassasset.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernel/assets/terrain/decorationinfo.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/randomnumbers.h"

AssetType* GrassAsset::s_type = nullptr;

namespace {

// Pi as a float holds it, written out as a double, so the cast in GenerateVariation changes
// nothing.
const double kGrassPi = 3.1415927410125732;
const int kGrassWriteLock = 1;
// Two triangles without an index buffer, so two corners are stored twice. The factor 12 in the
// sizes below is this number times two copies and must change with it.
const int kGrassVerticesPerBlade = 6;

// An unchecked cast: the property and message callbacks must be given a GrassAsset.
GrassAsset* AsGrass(void* object) { return static_cast<GrassAsset*>(object); }

// Taking the member function as a template argument yields a plain function for the property
// table. The unsigned cast keeps the bits, so a negative seed comes back unchanged from
// GrassIntegerSet.
template <int32_t (GrassAsset::*Get)() const>
uint32_t GrassIntegerGet(void* o) {
  return static_cast<uint32_t>((AsGrass(o)->*Get)());
}
template <void (GrassAsset::*Set)(int32_t)>
void GrassIntegerSet(void* o, uint32_t v) {
  (AsGrass(o)->*Set)(static_cast<int32_t>(v));
}
template <float (GrassAsset::*Get)() const>
float GrassNumberGet(void* o) {
  return (AsGrass(o)->*Get)();
}
template <void (GrassAsset::*Set)(float)>
void GrassNumberSet(void* o, float v) {
  (AsGrass(o)->*Set)(v);
}
template <const char* (GrassAsset::*Get)() const>
const char* GrassStringGet(void* o) {
  return (AsGrass(o)->*Get)();
}
template <void (GrassAsset::*Set)(const char*)>
void GrassStringSet(void* o, const char* v) {
  (AsGrass(o)->*Set)(v);
}
uint8_t GrassGetConstantAmbient(void* o) { return AsGrass(o)->GetUseConstantAmbientOcc() ? 1 : 0; }
void GrassSetConstantAmbient(void* o, uint8_t v) { AsGrass(o)->SetUseConstantAmbientOcc(v != 0); }
// The message value is ignored; the button only asks for a new seed.
void GrassNewRandSeedMSG(void* o, ValueCell*) { AsGrass(o)->GenerateNewRandSeed(); }

// Brings -0.2 to 0 and 1.3 to 1. Blades reach over the cell's edge, so such inputs are normal.
float ClampUnit(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

void SetGrassTriangle(GrassVertex& vertex, float a, float b, float c) {
  vertex.triangle[0] = a;
  vertex.triangle[1] = b;
  vertex.triangle[2] = c;
}

void SetGrassCorners(GrassVertex& vertex, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  vertex.corners[0] = a;
  vertex.corners[1] = b;
  vertex.corners[2] = c;
  vertex.corners[3] = d;
}

// One blade slot: the seven draws every slot takes, in their order.
struct GrassBladeSlot {
  // Column and row pick the texture cell; the other values place and size the blade.
  float angle, x, z, width, height;
  uint32_t column, row;
};

// Bytes 44-47 of a blade vertex are not written: only the fields before
// and after them are copied.
void StoreBladeVertex(GrassVertex& out, const GrassVertex& vertex) {
  // Ends just behind extra[1]: with extra at byte 36 this gives 44. The triangle field is then
  // copied on its own, so a field added between the two would need a copy too.
  const size_t head = offsetof(GrassVertex, extra) + 2 * sizeof(float);
  std::memcpy(&out, &vertex, head);
  std::memcpy(out.triangle, vertex.triangle, sizeof(vertex.triangle));
}

}  // namespace

void FillGrassCornersSplitA(GrassVertex& vertex, float x, float z) {
  // The sum tells the side of the diagonal from (0, 1) to (1, 0), and a point on it goes to the
  // far half. The test uses the unclamped position, so a vertex outside the cell still gets its
  // proper side. At (0.25, 0.5) the corners are 2, 0, 1, 0 and the triangle values 0.25, 0.5, 0.
  if (x + z < 1.0f) {
    SetGrassCorners(vertex, 2, 0, 1, 0);
    SetGrassTriangle(vertex, ClampUnit(x), ClampUnit(z), 0.0f);
  } else {
    // Here z is stored mirrored and the third value is 2 instead of 0. The point (0.75, 0.75)
    // gives 0.75, 0.25, 2.
    SetGrassCorners(vertex, 1, 2, 3, 3);
    SetGrassTriangle(vertex, ClampUnit(x), 1.0f - ClampUnit(z), 2.0f);
  }
}

// The diagonal runs from (0, 0) to (1, 1), and a point on it takes the second branch. Both halves
// store the same kind of triangle values, so only the corners tell them apart: (0.75, 0.25) gets
// corners 3, 0, 1, 1.
void FillGrassCornersSplitB(GrassVertex& vertex, float x, float z) {
  if (z < x)
    SetGrassCorners(vertex, 3, 0, 1, 1);
  else
    SetGrassCorners(vertex, 2, 2, 3, 0);
  SetGrassTriangle(vertex, ClampUnit(x), ClampUnit(z), 0.0f);
}

Asset* GrassAsset::Create(void* memory, AssetType* type) { return ConstructAsset<GrassAsset>(memory, type); }

AssetType* GrassAsset::Register() {
  // A second call returns the existing type and adds no property twice.
  if (s_type) return s_type;
  Crc32 crc;
  crc.AddString("1");
  AssetType* type = new AssetType("grass", static_cast<int32_t>(crc.GetValue()), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(GrassAsset::Create);
  type->AddStringProperty("templateName", GrassStringGet<&GrassAsset::GetTemplateName>, "GrassAsset::GetTemplateName",
                          GrassStringSet<&GrassAsset::SetTemplateName>, "GrassAsset::SetTemplateName",
                          "control=string|caption=Name", "const char*");
  type->AddIntegerProperty("randSeed", GrassIntegerGet<&GrassAsset::GetRandSeed>, "GrassAsset::GetRandSeed",
                           GrassIntegerSet<&GrassAsset::SetRandSeed>, "GrassAsset::SetRandSeed",
                           "control=string|caption=Random Seed", "int");
  type->AddStringProperty("texture", GrassStringGet<&GrassAsset::GetTexture>, "GrassAsset::GetTexture",
                          GrassStringSet<&GrassAsset::SetTexture>, "GrassAsset::SetTexture",
                          "control=resource|type=*.bmp", "const char*");
  type->AddIntegerProperty("numVariations", GrassIntegerGet<&GrassAsset::GetNumVariations>,
                           "GrassAsset::GetNumVariations", GrassIntegerSet<&GrassAsset::SetNumVariations>,
                           "GrassAsset::SetNumVariations", "control=slider|min=1|max=15|delta=1", "int");
  type->AddIntegerProperty("density", GrassIntegerGet<&GrassAsset::GetDensity>, "GrassAsset::GetDensity",
                           GrassIntegerSet<&GrassAsset::SetDensity>, "GrassAsset::SetDensity",
                           "control=slider|min=1|max=100|delta=1", "int");
  type->AddIntegerProperty("numUCells", GrassIntegerGet<&GrassAsset::GetNumUCells>, "GrassAsset::GetNumUCells",
                           GrassIntegerSet<&GrassAsset::SetNumUCells>, "GrassAsset::SetNumUCells",
                           "control=slider|min=1|max=5|delta=1", "int");
  type->AddIntegerProperty("numVCells", GrassIntegerGet<&GrassAsset::GetNumVCells>, "GrassAsset::GetNumVCells",
                           GrassIntegerSet<&GrassAsset::SetNumVCells>, "GrassAsset::SetNumVCells",
                           "control=slider|min=1|max=5|delta=1", "int");
  // One row per float property, holding the arguments of AddNumberProperty that differ. The
  // descriptor's limits are text for the control and do not bind the setter.
  struct NumberProperty {
    const char* name;
    NumberGetter get;
    const char* getName;
    NumberSetter set;
    const char* setName;
    const char* descriptor;
  };
  const NumberProperty sizes[] = {
      {"width", GrassNumberGet<&GrassAsset::GetWidth>, "GrassAsset::GetWidth", GrassNumberSet<&GrassAsset::SetWidth>,
       "GrassAsset::SetWidth", "control=slider|min=0.0|max=1.0|delta=0.01"},
      {"widthVariance", GrassNumberGet<&GrassAsset::GetWidthVariance>, "GrassAsset::GetWidthVariance",
       GrassNumberSet<&GrassAsset::SetWidthVariance>, "GrassAsset::SetWidthVariance",
       "control=slider|min=0.0|max=0.5|delta=0.01"},
      {"height", GrassNumberGet<&GrassAsset::GetHeight>, "GrassAsset::GetHeight",
       GrassNumberSet<&GrassAsset::SetHeight>, "GrassAsset::SetHeight", "control=slider|min=0.0|max=2.0|delta=0.01"},
      {"heightVariance", GrassNumberGet<&GrassAsset::GetHeightVariance>, "GrassAsset::GetHeightVariance",
       GrassNumberSet<&GrassAsset::SetHeightVariance>, "GrassAsset::SetHeightVariance",
       "control=slider|min=0.0|max=0.5|delta=0.01"},
      {"movePower", GrassNumberGet<&GrassAsset::GetMovementPower>, "GrassAsset::GetMovementPower",
       GrassNumberSet<&GrassAsset::SetMovementPower>, "GrassAsset::SetMovementPower",
       "control=slider|min=0.0|max=5.0|delta=0.5"},
      {"sinMod", GrassNumberGet<&GrassAsset::GetSinModulator>, "GrassAsset::GetSinModulator",
       GrassNumberSet<&GrassAsset::SetSinModulator>, "GrassAsset::SetSinModulator",
       "control=slider|min=0.0|max=5.0|delta=0.5"},
      {"cosMod", GrassNumberGet<&GrassAsset::GetCosModulator>, "GrassAsset::GetCosModulator",
       GrassNumberSet<&GrassAsset::SetCosModulator>, "GrassAsset::SetCosModulator",
       "control=slider|min=0.0|max=5.0|delta=0.5"},
  };
  const NumberProperty interaction[] = {
      {"ambientHeight", GrassNumberGet<&GrassAsset::GetAmbientOccHeight>, "GrassAsset::GetAmbientOccHeight",
       GrassNumberSet<&GrassAsset::SetAmbientOccHeight>, "GrassAsset::SetAmbientOccHeight",
       "control=slider|min=0.0|max=3.0|delta=0.1"},
      {"range", GrassNumberGet<&GrassAsset::GetRange>, "GrassAsset::GetRange", GrassNumberSet<&GrassAsset::SetRange>,
       "GrassAsset::SetRange", "control=slider|min=0.0|max=75.0|delta=1.0"},
      {"lodRange", GrassNumberGet<&GrassAsset::GetLODRange>, "GrassAsset::GetLODRange",
       GrassNumberSet<&GrassAsset::SetLODRange>, "GrassAsset::SetLODRange",
       "control=slider|min=0.0|max=75.0|delta=1.0"},
      {"lodFactor", GrassNumberGet<&GrassAsset::GetLODFactor>, "GrassAsset::GetLODFactor",
       GrassNumberSet<&GrassAsset::SetLODFactor>, "GrassAsset::SetLODFactor",
       "control=slider|min=0.0|max=1.0|delta=0.05"},
      {"sphereInsertionDelay", GrassNumberGet<&GrassAsset::GetSphereInsertLength>, "GrassAsset::GetSphereInsertLength",
       GrassNumberSet<&GrassAsset::SetSphereInsertLength>, "GrassAsset::SetSphereInsertLength",
       "control=slider|min=0.0|max=2.0|delta=0.05"},
      {"fadeFactor", GrassNumberGet<&GrassAsset::GetFadeFactor>, "GrassAsset::GetFadeFactor",
       GrassNumberSet<&GrassAsset::SetFadeFactor>, "GrassAsset::SetFadeFactor",
       "control=slider|min=0.0|max=1.0|delta=0.01"},
      {"collisionPower", GrassNumberGet<&GrassAsset::GetCollisionPower>, "GrassAsset::GetCollisionPower",
       GrassNumberSet<&GrassAsset::SetCollisionPower>, "GrassAsset::SetCollisionPower",
       "control=slider|min=0.0|max=1.0|delta=0.05"},
      {"characterSpeedFactor", GrassNumberGet<&GrassAsset::GetSpeedFactor>, "GrassAsset::GetSpeedFactor",
       GrassNumberSet<&GrassAsset::SetSpeedFactor>, "GrassAsset::SetSpeedFactor",
       "control=slider|min=0.0|max=20.0|delta=0.05"},
      {"characterSwayFactor", GrassNumberGet<&GrassAsset::GetSwayFactor>, "GrassAsset::GetSwayFactor",
       GrassNumberSet<&GrassAsset::SetSwayFactor>, "GrassAsset::SetSwayFactor",
       "control=slider|min=0.0|max=1.0|delta=0.05"},
  };
  for (const NumberProperty& p : sizes)
    type->AddNumberProperty(p.name, p.get, p.getName, p.set, p.setName, p.descriptor, "float");
  // Registered between the two tables, so joining them would move this property in the order.
  type->AddTruthProperty("constantAmbient", GrassGetConstantAmbient, "GrassAsset::GetUseConstantAmbientOcc",
                         GrassSetConstantAmbient, "GrassAsset::SetUseConstantAmbientOcc", "control=truth", "bool");
  for (const NumberProperty& p : interaction)
    type->AddNumberProperty(p.name, p.get, p.getName, p.set, p.setName, p.descriptor, "float");
  type->AddMessageHandler("NewRandSeed", GrassNewRandSeedMSG, "control=button|text=New random seed",
                          "GrassAsset::GenerateNewRandSeedMSG");
  type->Finalize();
  type->SetHasInfoFile(true);
  type->SetInfoExtension("grass");
  type->AddSourceExtension("grass");
  // Only derived data are declared, no stream data, since the blades are generated again on
  // reading.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

void GrassAsset::Unregister() {
  // The pointer is cleared so that Register can run again and the cast function returns null until
  // then.
  delete s_type;
  s_type = nullptr;
}

GrassAsset* CastToGrassAsset(Entity* entity) {
  // Each missing piece, be it the entity, the registered type or the entity's own type, gives
  // null.
  if (!entity || !GrassAsset::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(GrassAsset::s_type) ? static_cast<GrassAsset*>(entity) : nullptr;
}

// The members are set directly and not through the setters, so no blades are built yet. The seed
// comes from the global generator, and a seed read later from a file replaces it.
GrassAsset::GrassAsset(AssetType* type)
    : Asset(type),
      m_templateName("Default Grass"),
      m_randSeed(static_cast<int32_t>(GetGlobalRandom().RandomUInt32())),
      m_texture(this),
      m_numVariations(5),
      m_density(35),
      m_numUCells(1),
      m_numVCells(1),
      m_width(0.6f),
      m_widthVariance(0.05f),
      m_height(0.45f),
      m_heightVariance(0.05f),
      m_movePower(0.8f),
      m_sinMod(1.5f),
      m_cosMod(1.7f),
      m_ambientHeight(1.0f),
      m_constantAmbient(false),
      m_range(17.0f),
      m_lodRange(7.0f),
      m_lodFactor(0.33f),
      m_sphereInsertionDelay(0.2f),
      m_collisionPower(2.0f),
      m_fadeFactor(0.5f),
      m_characterSpeedFactor(5.0f),
      m_characterSwayFactor(0.15f),
      m_bladeBuffer(nullptr),
      m_generationSuppressed(false) {}

GrassAsset::~GrassAsset() {
  delete m_bladeBuffer;
  m_texture.Release();
}

int32_t GrassAsset::GetObjectMemorySize() const {
  int32_t size = static_cast<int32_t>(sizeof(*this));
  // The vertex contents are included. With the default 5 variations and density 35 that is 5 * 12
  // * 35 = 2100 vertices times the stride.
  if (m_bladeBuffer)
    size += m_bladeBuffer->GetObjectSize() + m_bladeBuffer->GetVertexCount() * m_bladeBuffer->GetStride();
  return size;
}

// ---------------------------------------------------------------- properties

void GrassAsset::SetRandSeed(int32_t seed) {
  // The seed alone decides the draws, so storing it and rebuilding gives the same grass for the
  // same properties.
  m_randSeed = seed;
  GenerateBlades();
}

const char* GrassAsset::GetTexture() const { return m_texture.Get() ? m_texture->GetAssetName() : ""; }

// The blades do not depend on the texture, so nothing is rebuilt. A null or empty name, or an
// unregistered texture type, drops the reference.
void GrassAsset::SetTexture(const char* name) {
  if (Texture::s_type && name && name[0])
    m_texture.LoadOfType(Texture::s_type, name);
  else
    m_texture.Release();
}

void GrassAsset::SetNumVariations(int32_t count) {
  // Limited before the rebuild, because the count sizes the buffer; at least one variation
  // remains.
  m_numVariations = count < 1 ? 1 : (count > kGrassMaxVariations ? kGrassMaxVariations : count);
  GenerateBlades();
}

void GrassAsset::SetDensity(int32_t density) {
  // The upper limit keeps GenerateVariation inside its array of slots. Zero is stored and gives an
  // empty buffer; a negative density is stored too, and GenerateBlades turns it away with a log
  // line.
  m_density = density >= kGrassBladeSlots ? kGrassBladeSlots : density;
  GenerateBlades();
}

void GrassAsset::SetNumUCells(int32_t cells) {
  // The count divides the texture coordinates and bounds the random column, so it must not fall
  // below 1.
  m_numUCells = cells < 1 ? 1 : cells;
  GenerateBlades();
}

void GrassAsset::SetNumVCells(int32_t cells) {
  // The same lower limit for the rows, which divide the v coordinate.
  m_numVCells = cells < 1 ? 1 : cells;
  GenerateBlades();
}

void GrassAsset::SetWidth(float value) {
  // Stored without limits; like the other size setters it rebuilds the whole buffer, so several
  // changes in a row are cheaper under suppression.
  m_width = value;
  GenerateBlades();
}

void GrassAsset::SetWidthVariance(float value) {
  m_widthVariance = value;
  GenerateBlades();
}

void GrassAsset::SetHeight(float value) {
  m_height = value;
  GenerateBlades();
}

void GrassAsset::SetHeightVariance(float value) {
  m_heightVariance = value;
  GenerateBlades();
}

// Goes through SetRandSeed so that the new seed also rebuilds the blades.
void GrassAsset::GenerateNewRandSeed() { SetRandSeed(static_cast<int32_t>(GetGlobalRandom().RandomUInt32())); }

// ---------------------------------------------------------------- blades

void GrassAsset::GenerateVariation(MersenneTwister& random, GrassVertex* out, int variation) const {
  const float pi = static_cast<float>(kGrassPi);
  GrassBladeSlot slots[kGrassBladeSlots];
  // The full set of slots is drawn whatever the density, so each variation uses up the same draws.
  // Raising the density from 35 to 36 therefore adds one blade to each variation and leaves the
  // others as they were. The order of the draws is part of the result: swapping two lines changes
  // the grass of each saved seed.
  for (GrassBladeSlot& slot : slots) {
    // A flat blade lies in the same plane again after half a turn, so pi is range enough.
    slot.angle = random.RandomNumber() * pi;
    // Positions fall on hundredths of the cell: a draw of 37 gives 0.37.
    slot.x = static_cast<float>(random.RandomInteger(100)) / 100.0f;
    slot.z = static_cast<float>(random.RandomInteger(100)) / 100.0f;
    // The variance goes both ways. With width 0.6 and variance 0.05, draws of 0, 0.5 and 1 give
    // 0.55, 0.6 and 0.65.
    slot.width = m_width + (-m_widthVariance + random.RandomNumber() * (m_widthVariance - -m_widthVariance));
    slot.height = m_height + (-m_heightVariance + random.RandomNumber() * (m_heightVariance - -m_heightVariance));
    slot.column = random.RandomInteger(static_cast<uint32_t>(m_numUCells));
    slot.row = random.RandomInteger(static_cast<uint32_t>(m_numVCells));
  }
  // Each variation takes 12 vertices per blade; at density 35 variation 2 starts at vertex 840.
  const int base = variation * 12 * m_density;
  for (int j = 0; j < m_density; ++j) {
    const GrassBladeSlot& slot = slots[j];
    const float c = std::cos(slot.angle), s = std::sin(slot.angle);
    // The coordinates of the chosen texture cell's edges. With 4 columns, column 1 spans u from
    // 0.25 to 0.5.
    const float u0 = static_cast<float>(slot.column) / m_numUCells, u1 = (slot.column + 1.0f) / m_numUCells;
    const float v0 = static_cast<float>(slot.row) / m_numVCells, v1 = (slot.row + 1.0f) / m_numVCells;
    // Top-left, top-right, bottom-left, bottom-right.
    const float offsets[4] = {-slot.width / 2, slot.width / 2, -slot.width / 2, slot.width / 2};
    // The first index is the copy, for split A or split B, and the second is the corner.
    GrassVertex corners[2][4] = {};
    for (int k = 0; k < 4; ++k) {
      const bool top = k < 2;
      GrassVertex vertex = {};
      // The blade turns about the middle of its foot and may leave the cell: at angle 0, x 0.1 and
      // width 0.6, the left edge lies at -0.2. Position keeps that value, while the corner
      // functions clamp only the triangle fields.
      vertex.position[0] = offsets[k] * c + slot.x;
      vertex.position[1] = top ? slot.height : 0.0f;
      vertex.position[2] = slot.z - offsets[k] * s;
      vertex.normal[1] = 1.0f;
      // Even corners are the left ones. The top edge takes the smaller v.
      vertex.uv[0] = (k % 2 == 0) ? u0 : u1;
      vertex.uv[1] = top ? v0 : v1;
      // The blade's number within its variation, followed by 1 at the tip and 0 at the foot.
      vertex.extra[0] = static_cast<float>(j);
      vertex.extra[1] = top ? 1.0f : 0.0f;
      corners[0][k] = corners[1][k] = vertex;
      FillGrassCornersSplitA(corners[0][k], vertex.position[0], vertex.position[2]);
      FillGrassCornersSplitB(corners[1][k], vertex.position[0], vertex.position[2]);
    }
    // Two triangles: bottom-left, top-right, top-left; bottom-left,
    // bottom-right, top-right.
    const int order[kGrassVerticesPerBlade] = {2, 1, 0, 2, 3, 1};
    for (int copy = 0; copy < 2; ++copy) {
      // Within a variation the blades of copy A come first, then those of copy B, so either copy
      // is one unbroken range. At density 35, blade 3 of copy B in variation 1 starts at 420 + 210
      // + 18 = 648.
      GrassVertex* blade = out + base + copy * kGrassVerticesPerBlade * m_density + kGrassVerticesPerBlade * j;
      for (int n = 0; n < kGrassVerticesPerBlade; ++n) StoreBladeVertex(blade[n], corners[copy][order[n]]);
    }
  }
}

void GrassAsset::GenerateBlades() {
  if (m_generationSuppressed) return;
  // The old buffer goes first, so an early return below leaves no blades that belong to former
  // properties.
  delete m_bladeBuffer;
  m_bladeBuffer = nullptr;
  if (m_density < 0) {
    FormLogLine("[GrassAsset] %s: density %d makes no blades\n", GetAssetName(), m_density);
    return;
  }
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const int count = m_numVariations * 12 * m_density;
  m_bladeBuffer = gfx->CreateVertexBuffer(GetAssetAllocatorId(), kGrassVertexFormat, count, 0);
  if (!m_bladeBuffer || !m_bladeBuffer->Create()) return;
  // Density 0 is valid and ends here with an empty buffer, without a lock.
  if (count == 0) return;
  GrassVertex* vertices = static_cast<GrassVertex*>(m_bladeBuffer->Lock(kGrassWriteLock, 0, 0));
  if (!vertices) return;
  MersenneTwister random;
  // A local generator seeded afresh makes each rebuild repeat the same draws.
  random.Seed(static_cast<uint32_t>(m_randSeed));
  // The variations share the generator and must run in ascending order, as each continues where
  // the last one stopped. Adding a variation thus leaves the earlier ones unchanged.
  for (int v = 0; v < m_numVariations; ++v) GenerateVariation(random, vertices, v);
  m_bladeBuffer->Unlock();
}

// ---------------------------------------------------------------- forms

bool GrassAsset::LoadSource(StreamBuffer&) {
  // The setters called while the properties are read would each rebuild the buffer; the flag
  // reduces that to the one call below. The stream argument is unused, as the file is opened by
  // path. After a failed read the present blades stay.
  m_generationSuppressed = true;
  const bool ok = LoadDecorationInfoFile(*this, "GrassAsset");
  m_generationSuppressed = false;
  if (ok) GenerateBlades();
  return ok;
}

bool GrassAsset::ReadInfo(StreamBuffer& stream, const char* path) {
  // The same sequence on the caller's stream, with the path used only in the warning.
  m_generationSuppressed = true;
  const bool ok = ReadDecorationInfo(*this, stream, "GrassAsset", path);
  m_generationSuppressed = false;
  if (ok) GenerateBlades();
  return ok;
}

// This root name must match the one given in LoadSource and ReadInfo, or written files would be
// refused.
bool GrassAsset::WriteInfo(StreamBuffer& stream) { return WriteDecorationInfo(*this, stream, "GrassAsset"); }

void GrassAsset::SaveInfoFile(const char* path) { SaveDecorationInfoFile(*this, path, "GrassAsset"); }

void GrassAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  // The stream writer is left unused: there are no contents to store besides the header.
  if (!WriteDerivedHeader(writer)) FormLogLine("[GrassAsset] %s: the derived header was not written\n", GetAssetName());
}

bool GrassAsset::ReadDerived(StreamBuffer& stream) {
  m_generationSuppressed = true;
  const bool ok = ReadDerivedHeader(stream);
  m_generationSuppressed = false;
  // Runs even when the header failed, using whatever values the properties then hold; the result
  // still reports the failure. The flag must be cleared first, or this call would return without
  // blades.
  GenerateBlades();
  return ok;
}
