// The built-in configuration texts. The memory-block text is parsed first,
// the main settings text second; "/local_config.txt" overrides both.
#include "libs/toolbox/configsystem.h"

// The extern declaration in configsystem.h gives this const array external linkage; without that
// include it would be local to this file and ConfigSystem::Load could not link to it. Being a raw
// string, it is taken character for character, so the '#' lines are part of the data and are
// dropped by ConfigSystem::Parse. Sections do not inherit from each other: a size needed on
// several platforms is repeated in each. A K or M suffix is applied on reading, so TempBlock =
// 768K becomes 786432, while DefragmentingTableSize has no suffix and stays 65534.
const char kConfigMemoryBlockText[] = R"CFG(################################################################################
[editor]
################################################################################
MoviePlayerBlock = 6300K
PhysicalBlock = 0
# The PhysX, AI middleware and scene-node blocks are 0 in the editor: there
# those use the default allocator.
PhysXBlockNormal = 0
PhysXBlockLarge = 0
PhysXBlockCloth = 0
WayfindBlock = 0
SceneNodeBlock = 0
DefragmentingBlock = 20M
# The pointer table's real size is DefragmentingTableSize times the size of
# one pointer record.
DefragmentingTableSize = 65534
AssetBlock = 256M
TempBlock = 4M
TempThreadBlock = 2M
ListTypeStructPoolSize = 128K

################################################################################
[ps3]
################################################################################
MoviePlayerBlock = 5320K
PhysicalBlock = 7M
PhysXBlockNormal = 11M
PhysXBlockLarge = 9M
PhysXBlockCloth = 0
WayfindBlock = 12M
SceneNodeBlock = 19M
DefragmentingBlock = 4M
DefragmentingTableSize = 65534
AssetBlock = 56M
GfxBlock = 256M
AssetBlockGfx = 169M
TempBlock = 768K
TempThreadBlock = 128K
ListTypeStructPoolSize = 128K
ignorelogchannels = true

################################################################################
[ps3_devkit]
################################################################################
MoviePlayerBlock = 5320K
PhysicalBlock = 12M
PhysXBlockNormal = 11M
PhysXBlockLarge = 9M
PhysXBlockCloth = 0
WayfindBlock = 12M
SceneNodeBlock = 19M
DefragmentingBlock = 5M
DefragmentingTableSize = 65534
AssetBlock = 160M
#AssetBlock = 39M
GfxBlock = 256M
AssetBlockGfx = 169M
TempBlock = 768K
TempThreadBlock = 128K
ListTypeStructPoolSize = 128K
ignorelogchannels = true

################################################################################
[x360]
################################################################################
# PhysicalBlock and AssetBlock must be a multiple of 16M minus 1K.
MoviePlayerBlock = 5877K
PhysicalBlock = 49151K
PhysXBlockNormal = 10M
PhysXBlockLarge = 12M
PhysXBlockCloth = 850K
WayfindBlock = 12M
SceneNodeBlock = 19M
DefragmentingBlock = 4M
DefragmentingTableSize = 65534
AssetBlock = 192M
#AssetBlock = 262143K
TempBlock = 768K
TempThreadBlock = 128K
ListTypeStructPoolSize = 128K
ignorelogchannels = true

################################################################################
[pc]
################################################################################
MoviePlayerBlock = 6300K
PhysicalBlock = 0
PhysXBlockNormal = 12M
PhysXBlockLarge = 17M
PhysXBlockCloth = 1M
WayfindBlock = 12M
SceneNodeBlock = 25M
DefragmentingBlock = 7M
DefragmentingTableSize = 65534
AssetBlock = 512M
TempBlock = 768K
TempThreadBlock = 128K
ListTypeStructPoolSize = 128K
ignorelogchannels = true
)CFG";

// The lines before [pc] belong to no header and so count as "global": script_searchpath is set for
// each platform kind, and an option enabled there would be too. A trailing '#' remark may stay
// when a line is enabled, since it is cut before the value is trimmed; screenresolution would read
// as "1280,720". The sections come later in the text, so their value for a key replaces one from
// the top. There is no [editor] section, so in the editor scenefile is absent unless the local
// file sets it. A value must not contain '#' or '=', as it would end there.
const char kConfigMainSettingsText[] = R"CFG(################################################################################
## USERS SHOULD NOT CHANGE THIS FILE LOCALLY!
## Instead, override settings in the local_config.txt
################################################################################

#-------------------------------------------------------------------------------
# script and directory mapping
#-------------------------------------------------------------------------------
script_searchpath = /data/QRX/Production/
# configuration 2
#directorymapping0 = /data/QRX/Production>/data/QRX/Testing
# configuration 3
#directorymapping0 = /data/QRX/Production>/data/QRX/Release
# configuration 4
#directorymapping0 = /data/QRX/Production>/data/QRX/Debug
# configuration 5
#directorymapping0 = /data/QRX/Production>/data/QRX/Profile

#-------------------------------------------------------------------------------
# display
#-------------------------------------------------------------------------------
#screenresolution = 1280,720        # Render buffer size. Don't mess with this on platforms!
#screensize = 640,360               # Editor Windows size
#fullscreen = false
#background = 0,0,0                 # Editor background color
#stretchfullscreen = false

#-------------------------------------------------------------------------------
# start-up
#-------------------------------------------------------------------------------
#scenefile = /data/Levels/Game_Levels/Vigilor.scene   # The scene to load on start up
#playmode = true
#enable_numpad_movement = true
#Perforce = false                   # Disable perforce integration
#useassetblocks = true

#-------------------------------------------------------------------------------
# logging
#-------------------------------------------------------------------------------
#gfxconsole = true                  # Turn on graphics console in lower right corner
#ignorelogchannels = true           # Print all logs no matter the log channels used
#showdefaultlogs = true             # Print the logs that do not belong to any channel
#timestampScriptLogs = true
#logdumpfile = /logdump.txt         # The file to dump all log output to

#-------------------------------------------------------------------------------
# sound and streaming
#-------------------------------------------------------------------------------
#sound = true                       # Enable sound output
#fullDataStreamingDisabled = true   # Turn off streaming system.

################################################################################
[pc]
################################################################################
scenefile = /data/Levels/Game_Levels/Vigilor.scene

################################################################################
[ps3]
################################################################################
scenefile = /data/Levels/Game_Levels/Vigilor.scene
renderOption_renderAntialiasing = false

################################################################################
[x360]
################################################################################
scenefile = /data/Levels/Game_Levels/Vigilor.scene
)CFG";
