// A texture built from its source images: the frame list of the animation
// file (or the texture's own image), the frame animation and play mode, the
// info file with the sheets, and each frame's images with their companion
// maps.
#include <cstring>

#include "kernel/assets/texture/texture.h"
#include "kernel/assets/texture/textureanimation.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textutils.h"
#include "libs/xml/xmldocument.h"

namespace {

// The next line of the file, trimmed and lowered; false at the end.
bool ReadTextureSourceLine(StreamBuffer& file, Str& line) {
  if (!file.ReadLine(line)) return false;
  line.Trim();
  // Lowering applies to the whole line, so frame names come out in lower case too, and the
  // searches further down look for lower-case words.
  line.ToLower();
  return true;
}

void WarnTextureSource(const char* fileName, const char* text) {
  FormWarning("TextureWarning", "%s%s\n", fileName, text);
}

}  // namespace

Str Texture::GetAnimationFilePath() const { return GetTexAnimPath(GetFullFilePath().CStr()); }

// Scans the animation file for the first line holding the word "texture" and lets ReadTextureBlock
// fill the list from there. That first match decides the result, because both ways on from it
// return. Without an animation file the list is just the texture's own image. LoadSource uses the
// count to decide whether an animation is loaded.
int Texture::BuildFrameList() {
  m_frameNames.Clear();
  const Str path = GetAnimationFilePath();
  const Str fullPath = GetFullFilePath();
  if (FileExists(path.CStr())) {
    FileBuffer file(path.CStr(), kFileRead);
    Str line;
    bool found = false;
    while (file.IsOpen() && ReadTextureSourceLine(file, line)) {
      if (line.Length() == 0 || line.Find("texture") == Str::npos) continue;
      found = true;
      Str directory;
      // Frame names are relative to the directory of the texture's own image, not to that of the
      // animation file.
      SplitPath(fullPath.CStr(), &directory, nullptr, nullptr);
      if (ReadTextureBlock(file, directory, path.CStr())) return m_frameNames.Count();
      m_frameNames.PushBack(fullPath);
      WarnTextureSource(path.CStr(), " Cannot find textures");
      return m_frameNames.Count();
    }
    if (!found) WarnTextureSource(path.CStr(), " Cannot find textures");
  }
  m_frameNames.PushBack(fullPath);
  return m_frameNames.Count();
}

// Reads the lines "number, name" between "{" and "}", or up to the end of the file. The directory
// is joined to the name as it is, so it must bring its own trailing separator. Frames pushed
// before a bad line stay in the list.
bool Texture::ReadTextureBlock(StreamBuffer& file, const Str& directory, const char* fileName) {
  Str line;
  if (!ReadTextureSourceLine(file, line) || line != "{") {
    WarnTextureSource(fileName, " Textures must start with \"{\"");
    return false;
  }
  int expected = 1;
  while (ReadTextureSourceLine(file, line) && line != "}") {
    if (line.Length() == 0) continue;
    const int32_t comma = line.Find(",");
    if (comma == Str::npos) {
      WarnTextureSource(fileName, " Texture needs a comma");
      return false;
    }
    // For "2, fire02.tga" the comma is at 1, so the number is "2" and the name, once trimmed,
    // "fire02.tga".
    Str number(line.CStr(), comma);
    number.Trim();
    // A wrong number only warns. The frame is still taken, since its place comes from the order of
    // the lines and not from the number.
    if (std::atoi(number.CStr()) != expected || number.Length() == 0)
      FormWarning("TextureWarning", "%s Texture number expected %i got %s\n", fileName, expected, line.CStr());
    Str name(line.CStr() + comma + 1);
    name.Trim();
    Str framePath = directory;
    framePath += name;
    m_frameNames.PushBack(framePath);
    ++expected;
  }
  return expected > 0;
}

// Goes over the file twice: once to find the tracks, which the animation reads from the line after
// the "track" heading, and once from the start for the play mode. Only a file whose tracks load
// gets as far as the mode.
bool Texture::LoadAnimation(int frameCount) {
  const Str path = GetAnimationFilePath();
  if (!FileExists(path.CStr())) return false;
  FileBuffer file(path.CStr(), kFileRead);
  if (!file.IsOpen()) return false;
  TextureAnimation* animation = new TextureAnimation();
  // The animation is attached before it loads, so after a failed load m_hasAnimation, set to 0,
  // tells that it has no usable tracks.
  SetAnimation(animation);
  Str line;
  bool tracks = false;
  while (ReadTextureSourceLine(file, line))
    if (line.Find("track") != Str::npos) {
      tracks = true;
      break;
    }
  if (!tracks) WarnTextureSource(path.CStr(), " cannot find tracks");
  const bool loaded = tracks && animation->Load(file, frameCount);
  m_hasAnimation = loaded ? 1 : 0;
  if (!loaded) return false;
  // The mode line may stand before the tracks, which the first pass has already read past.
  file.SeekToStart();
  int32_t mode = 0;
  bool foundMode = false;
  // The first line with "mode" settles it: "mode pingpong" gives 1, while "loop" or an unknown
  // word leaves 0.
  while (ReadTextureSourceLine(file, line)) {
    if (line.Length() == 0 || line.Find("mode") == Str::npos) continue;
    foundMode = true;
    if (line.Find("loop") != Str::npos) {
      mode = 0;
    } else if (line.Find("pingpong") != Str::npos) {
      mode = 1;
    } else {
      WarnTextureSource(path.CStr(), " Wrong mode defaults to loop");
    }
    break;
  }
  if (!foundMode) WarnTextureSource(path.CStr(), " cannot find mode defaults to loop");
  if (animation->GetRoot()) animation->GetRoot()->SetMode(mode);
  return true;
}

// The number of mip levels to skip so that the smaller side ends at 256 or below. A smaller side
// of 1024 gives 1023, which has 10 bits, so 2 levels are skipped and 256 remains; 600 also gives 2
// and ends at 150. Past the early return the smaller side is at least 257, so the result is never
// below 1.
int Texture::LowResScale(const MutableTextureBuffer& image) {
  int width = 0, height = 0;
  image.GetLevelSize(0, &width, &height);
  if (width <= 256 || height <= 256) return 0;
  const unsigned smaller = static_cast<unsigned>(width < height ? width : height);
  int bits = 0;  // ceil(log2 n): the number of bits of n - 1
  for (unsigned n = smaller - 1; n; n >>= 1) ++bits;
  return bits - 8;
}

// Loads one image, builds its mip maps and has Gfx create the texture. Returns null without a Gfx
// or when the image does not load.
TextureBuffer* Texture::LoadMapTexture(const char* path, int kind, int scale, bool cube) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return nullptr;
  // Only a colour image looks for a companion file of kind 1. When there is one, the descriptor
  // carries kind 1 instead of 0.
  const bool hasAlpha = kind == 0 && FileExists(GetDerivedTextureFileName(path, 1).CStr());
  MutableTextureBuffer image;
  if (!image.Load(path, !hasAlpha, hasAlpha)) return nullptr;
  image.SetName(path);
  image.CalculateMipMaps(0);
  TextureDescriptor descriptor = {kind == 0 && hasAlpha ? 1 : kind, GetCompress(), scale,
                                  cube ? TEXDIM_CUBE : TEXDIM_2D};
  // Low resolution overrides the texture's own compression setting and skips the levels
  // LowResScale asks for.
  if (s_forceLowResolution && image.GetLevel(0)) {
    descriptor.firstLevel = LowResScale(image);
    descriptor.compress = true;
  }
  return gfx->CreateTextureFromImage(GetAssetAllocatorId(), image, descriptor);
}

// Appends a zeroed record first, because SetFrameWord addresses the frame by its index. It then
// fills the colour word, the companion maps that have a file and last the defaults.
bool Texture::LoadFrame(const char* path, int index) {
  TextureFrameRecord record = {};
  if (!m_frames.PushBack(record)) return false;
  const int frame = m_frames.Count() - 1;
  // The file name alone marks a cube map, as in "sky_cubemap.dds". Companion maps are loaded as 2D
  // even then.
  const bool cube = std::strstr(path, "_cubemap.") != nullptr;
  SetFrameWord(frame, TextureFrameRecord::WORD_COLOR, LoadMapTexture(path, 0, m_scale[0], cube), true);
  for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word) {
    const Str mapPath = GetDerivedTextureFileName(path, GetWordKind(word));
    if (!FileExists(mapPath.CStr())) continue;
    SetFrameWord(frame, word, LoadMapTexture(mapPath.CStr(), GetWordKind(word), m_scale[GetWordScale(word)], false),
                 true);
  }
  // Runs after the loading loop so that it also covers a map whose file exists but gave no
  // texture. The colour word is left out and gets no default.
  for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word)
    if (m_frames[frame].words[word] == 0) SetFrameWord(frame, word, GetWordDefault(word), false);
  (void)index;
  return true;
}

// Rebuilds everything from the files found by path; the stream passed in is not read. The info is
// read before the frames, so a broken info file ends the load with no frame made, while a missing
// one does not stop it.
bool Texture::LoadSource(StreamBuffer&) {
  ReleaseFrames();
  const int count = BuildFrameList();
  if (count > 1) LoadAnimation(count);
  const Str info = GetInfoFilePath();
  // The older text form has the same path with the extension replaced: "stone.xml" would become
  // "stone.info". It is only tried when the XML file does not exist.
  Str old = info;
  const int32_t dot = old.FindLastChar('.');
  if (dot != Str::npos) old = Str(old.CStr(), dot);
  old += ".info";
  if (FileExists(info.CStr())) {
    FileBuffer file(info.CStr(), kFileRead);
    XmlDocument document;
    if (!file.IsOpen() || !document.Read(file)) {
      FormWarning("TextureWarning", "Textureinfo file isn't a valid xml file (%s)", info.CStr());
      return false;
    }
    const XmlElement* root = document.GetRoot();
    if (!root || !root->GetName() || std::strcmp(root->GetName(), "TextureAsset") != 0) return false;
    if (!ReadInfoXml(root) || !m_book.ReadXml(root)) return false;
  } else if (FileExists(old.CStr())) {
    FileBuffer file(old.CStr(), kFileRead);
    Str line;
    if (!file.IsOpen() || !ReadOldInfoFile(file)) return false;
    // One line between the texture's settings and the sheets is read and dropped before the book
    // takes over the stream.
    file.ReadLine(line);
    m_book.ReadText(file);
  }
  // The names are kept aside: each frame's record is appended with its name.
  vec<Str> names(kTextureMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < m_frameNames.Count(); ++i) names.PushBack(m_frameNames[i]);
  for (int i = 0; i < names.Count(); ++i) LoadFrame(names[i].CStr(), i);
  return true;
}

// Writes the XML form only. The root name must stay the one LoadSource compares with, or the saved
// file would be rejected on the next load. A file that cannot be opened is skipped without a
// warning.
void Texture::SaveInfoFile(const char* path) {
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) return;
  XmlDocument document;
  XmlElement* root = document.GetRoot();
  if (!root) return;
  root->SetName("TextureAsset");
  WriteInfoXml(root);
  m_book.WriteXml(root);
  document.Write(file);
}
