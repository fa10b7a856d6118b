// Language, platform and low-violence variants of asset paths, the derived
// directories and the data root.
#include <cstring>

#include "kernel/assets/assetmanager.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/adapter/win32/platform_win32.h"

namespace {

// The platform's current language code ("uk" without a platform object).
Str CurrentVariantLanguage() {
  // A platform whose language name is empty falls back to "uk" too, so the code returned is not
  // empty and the folder and suffix built from it stay well formed.
  PlatformWin32* platform = PlatformWin32::GetInstance();
  Str code = platform ? platform->GetCurrentLanguageName() : Str();
  return code.IsEmpty() ? Str("uk") : code;
}

// The lower-case name of the target platform kind.
Str CurrentVariantPlatformName() {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  Str name(GetPlatformName(platform ? platform->GetTargetPlatform() : static_cast<int32_t>(PLATFORM_PC)));
  return name.ToLower();
}

bool VariantLowViolenceMode() {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  return platform && platform->IsLowViolence();
}

bool VariantLowViolenceData() {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  return platform && platform->IsLowViolenceData();
}

bool PathHasPart(const Str& text, const char* part) { return text.Find(part) != Str::npos; }

}  // namespace

// An out-of-range kind gives an empty string. The table is chosen by the low-violence data flag,
// not by the low-violence mode that ResolveVariantPath tests.
Str AssetManager::GetDerivedDirectory(int platformKind) const {
  if (platformKind < 0 || platformKind >= kAssetPlatformKindCount) return Str();
  return Str(VariantLowViolenceData() ? m_lowViolenceDerivedDirectories[platformKind].CStr()
                                      : m_derivedDirectories[platformKind].CStr());
}

// Edits the text in place and does not look at the disk. With the three switches on, language code
// "de" and platform name "pc", "a/uk/b_uk_pc.tga" becomes "a/de/b_de_pc_lowv.tga".
void AssetManager::ApplyPathVariant(Str& path, bool lowViolence, bool language, bool platform) const {
  if (language) {
    const Str code = CurrentVariantLanguage();
    Str folder("/");
    folder += code;
    folder += "/";
    Str suffix("_");
    suffix += code;
    if (PathHasPart(path, "/uk/")) path.Replace("/uk/", folder.CStr());
    if (PathHasPart(path, "_uk")) path.Replace("_uk", suffix.CStr());
  }
  if (platform && PathHasPart(path, "_pc")) {
    Str suffix("_");
    suffix += CurrentVariantPlatformName();
    path.Replace("_pc", suffix.CStr());
  }
  if (lowViolence) {
    // The marker goes before the last dot: for "hit.tga" the dot is at 3, so "hit" + "_lowv" +
    // ".tga" gives "hit_lowv.tga".
    const int32_t dot = path.FindLastChar('.');
    if (dot == Str::npos) {
      path += "_lowv";
    } else {
      Str marked = path.Left(dot);
      marked += "_lowv";
      marked += path.Mid(dot, path.Length() - dot);
      path = marked;
    }
  }
}

// Returns the first candidate that exists, tried from the most specific down. The original comes
// back unchecked, so the caller must still handle a missing file.
Str AssetManager::ResolveVariantPath(const char* path) const {
  const Str original(path ? path : "");
  const bool hasPlatform = PathHasPart(original, "_pc");
  Str candidate;
  // Each entry: low violence, language, platform; the "_uk"-less form
  // comes in as its own step below.
  auto tryVariant = [&](bool lowViolence, bool language, bool platform) {
    // Starts again from the original, so the edits of a failed try do not pile up.
    candidate = original;
    ApplyPathVariant(candidate, lowViolence, language, platform);
    return FileExists(candidate.CStr());
  };
  if (VariantLowViolenceMode()) {
    if (tryVariant(true, true, true)) return candidate;
    // Without "_pc" the platform switch changes nothing, and this try would only repeat the file
    // check above.
    if (hasPlatform && tryVariant(true, true, false)) return candidate;
    if (tryVariant(true, false, false)) return candidate;
    // Falls back to a file without a language mark: "a_uk.tga" becomes "a.tga", then "a_lowv.tga".
    const int32_t uk = original.Find("_uk");
    if (uk != Str::npos) {
      candidate = original;
      candidate.Erase(uk, 3);
      ApplyPathVariant(candidate, true, false, false);
      if (FileExists(candidate.CStr())) return candidate;
    }
  }
  if (tryVariant(false, true, true)) return candidate;
  if (hasPlatform && tryVariant(false, true, false)) return candidate;
  return original;
}

Str AssetManager::StripDataRoot(const char* path) const {
  if (!path) return Str();
  const int32_t length = m_dataRoot.Length();
  // The prefix must match exactly, including case and slashes; otherwise the path comes back
  // whole.
  if (std::strncmp(path, m_dataRoot.CStr(), static_cast<size_t>(length)) == 0) return Str(path + length);
  return Str(path);
}
