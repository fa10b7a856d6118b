// What the game libraries put into the script database: the property
// signatures whose names the game knows, and the messages the libraries
// send. The script database generator writes them into Database.bin.
#include "game/libraries/scriptresource.h"

namespace scriptdatabasecontents {

const char* const kBakedPropertySignatures[] = {
    "g_eLockpickCtrl:entity",
    "g_eAbilityListList:list(list(ABILITY))",
    "g_iNumAchievements:integer",
    "g_eAchievementCtrl:entity",
};

}  // namespace scriptdatabasecontents

int GetBakedPropertySignatures(const char* const** signatures) {
  using namespace scriptdatabasecontents;
  *signatures = kBakedPropertySignatures;
  return static_cast<int>(sizeof(kBakedPropertySignatures) / sizeof(kBakedPropertySignatures[0]));
}

int GetBakedMessageSignatures(const char* const** signatures) {
  // The libraries written so far send no messages of their own.
  *signatures = nullptr;
  return 0;
}
