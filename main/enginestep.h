#pragma once
// The start-up and shutdown of the engine as one ordered list of steps. Each
// subsystem contributes one step object that knows where its creation goes in
// the start-up order and where its destruction goes in the shutdown order;
// the engine object runs the registered steps sorted by those positions. A
// subsystem that is not built has no step: its positions stay empty.
#include <cstdint>

class VelmarEngineClass;

// Start-up positions: the step number times ten, so that the parts of one
// step (and subsystems added later) fit between their neighbours.
enum StartupSlot {
  STARTUP_NONE = 0,                       // a step with nothing to create
  STARTUP_TIMING_INIT = 10,               // first timing line
  STARTUP_COMMAND_LINE = 20,              // parser and the option declarations
  STARTUP_FILE_SYSTEM_ROOTS = 40,
  STARTUP_CONFIGURATION = 50,
  STARTUP_LOG_OUTPUT = 60,
  STARTUP_MEMORY = 70,
  STARTUP_COM = 80,
  STARTUP_REGISTRIES = 90,                // property, message and data-type registries
  STARTUP_SCHEDULER = 100,
  STARTUP_ENTITY_REGISTRY = 105,
  STARTUP_LOW_RESOLUTION = 110,           // low-resolution switches, -nullrender
  STARTUP_TYPE_REGISTRATION = 115,        // sound effect types, data types, engine type lists
  STARTUP_TYPE_SNAPSHOT = 118,            // after every engine type list: the engine snapshot
  STARTUP_LOG_CHANNELS = 120,
  STARTUP_ASSET_MANAGER = 130,
  STARTUP_ASSET_STREAM_MANAGER = 135,     // right after the asset manager
  STARTUP_NETWORK_PLATFORM = 140,
  STARTUP_NETWORK_MANAGER = 150,
  STARTUP_DIRECTORY_MAPPINGS = 160,       // mappings and the log dump file
  STARTUP_TIMING_FILESYSTEM = 170,
  STARTUP_WINDOW_TITLE = 180,
  STARTUP_FILESYSTEM_TEXT = 190,
  STARTUP_WINDOW_MODE = 200,              // window mode and the frame profiler
  STARTUP_PLATFORM = 210,
  STARTUP_LOW_VIOLENCE = 220,
  STARTUP_SCENE_ROOT = 230,
  STARTUP_TIMING_BEFORE_GFX = 235,
  STARTUP_GRAPHICS_SETTINGS = 238,        // window size, resolution, creation flags
  STARTUP_GRAPHICS = 240,
  STARTUP_ANNOTATOR = 245,                // "annotationsFromQRX", then the annotator's buffers, node and shaders
  STARTUP_TIMING_AFTER_GFX = 250,
  STARTUP_STREAMING_CALLBACK = 260,
  STARTUP_MEDIA_STREAMS = 270,
  STARTUP_INPUT_DEVICES = 280,
  STARTUP_PLATFORM_NODES = 290,
  STARTUP_ARCHIVE_SERVICES = 300,
  STARTUP_PARTICLE_MANAGER = 305,
  STARTUP_STRETCH_FULLSCREEN = 310,
  STARTUP_PHYSICS = 320,
  STARTUP_SHADOW_OPTIONS = 323,           // shadowmode and usescaledbuffers
  STARTUP_MASTER_RENDER = 326,
  STARTUP_OCCLUSION = 330,
  STARTUP_SAFE_AREA = 340,
  STARTUP_SOUND_SETTINGS = 345,           // the sound set-up record
  STARTUP_SOUND = 350,
  STARTUP_OPTION_ENTITIES = 360,
  STARTUP_GRAPHICS_CONSOLE = 370,
  STARTUP_LOAD_BAR = 380,
  STARTUP_GAME_SCRIPT_TYPES = 390,
  STARTUP_PROFILER_SCRIPT_TYPES = 400,
  STARTUP_CHECKSUM_INFO = 410,
  STARTUP_MOVIE_DECODER = 420,
  STARTUP_INITIALISED = 425,              // from here the destructor shuts down
  STARTUP_SCENE_FILE = 430,
  STARTUP_AI_MIDDLEWARE = 440,
  STARTUP_SCENE_LOAD = 450,
  STARTUP_TIMING_DONE = 459
};

// Shutdown positions, in the order the engine tears down.
enum ShutdownSlot {
  SHUTDOWN_NONE = 0,                      // a step with nothing to destroy
  SHUTDOWN_SKINNING_JOBS = 10,
  SHUTDOWN_SCHEDULER = 20,
  SHUTDOWN_CONFIGURATION = 30,
  SHUTDOWN_SOUND_STOP = 40,
  SHUTDOWN_MASTER_RENDER = 45,            // the master render algorithm, while nodes and assets exist
  SHUTDOWN_TERRAIN_HEIGHTS = 47,          // the terrains' heights under the camera logged, while the scene exists
  SHUTDOWN_PARTICLE_COUNTS = 48,          // the particle counts logged, while the scene's emitters exist
  SHUTDOWN_MOCKUP_SLOTS = 49,             // the mock-up boxes' mesh slots logged, while the scene's boxes exist
  SHUTDOWN_SCENE_ROOT = 50,
  SHUTDOWN_PARTICLE_MANAGER = 60,
  SHUTDOWN_ANNOTATOR = 65,                // the annotators, just before the platform nodes
  SHUTDOWN_PLATFORM_NODES = 70,
  SHUTDOWN_MOVIE_DECODER = 80,
  SHUTDOWN_KERNEL_SOUND = 90,
  SHUTDOWN_STREAMING_CALLBACK = 100,
  SHUTDOWN_ASSET_STREAM_MANAGER = 110,
  SHUTDOWN_NETWORK = 120,
  SHUTDOWN_AI = 130,
  SHUTDOWN_MOCKUP_MESHES = 140,
  SHUTDOWN_OPTION_ENTITIES = 145,         // the option entities and their types, at process end
  SHUTDOWN_LOAD_BAR = 147,                // the load screen and the load bar, at process end
  SHUTDOWN_ENTITY_REGISTRY = 150,
  SHUTDOWN_INPUT_DEVICES = 160,
  SHUTDOWN_GRAPHICS_CONSOLE = 165,        // while the graphics device and its default font exist
  SHUTDOWN_GRAPHICS = 170,
  SHUTDOWN_PHYSICS = 173,
  SHUTDOWN_SOUND_SYSTEM = 176,
  SHUTDOWN_ARCHIVE_SERVICES = 178,       // before the platform that updates them
  SHUTDOWN_PLATFORM = 180,
  SHUTDOWN_COM = 190
};

// One subsystem's part of start-up and shutdown.
class EngineStep {
public:
  virtual ~EngineStep() {}
  // A short name for log lines and traces.
  virtual const char* GetName() const = 0;
  virtual int GetStartupSlot() const = 0;
  virtual int GetShutdownSlot() const { return SHUTDOWN_NONE; }
  // Creates the subsystem. Fatal failures end the process themselves; the
  // sequence goes on otherwise.
  virtual void Create(VelmarEngineClass& engine) = 0;
  // Destroys it; only called for steps that gave a shutdown slot.
  virtual void Destroy(VelmarEngineClass& engine) { (void)engine; }
};

// What a frame stage tells the frame callback.
enum FrameStageResult {
  FRAME_GO_ON,      // run the next stage
  FRAME_END_EARLY,  // nothing more this frame; the loop keeps running
  FRAME_QUIT        // the quit message: end the main loop now
};

// Frame positions, in the order of one frame.
enum FrameSlot {
  FRAME_PROFILER_ROLL_OVER = 10,
  FRAME_SCENE_ROOT_CHECK = 20,
  FRAME_DEFRAGMENT_TICK = 30,
  FRAME_DEVICE_CHECK = 40,
  FRAME_SCENE_TICK = 50,
  FRAME_MOUSE_EDGE_RESET = 60,
  FRAME_MESSAGE_PUMP = 70,
  FRAME_INPUT_UPDATE = 80,
  FRAME_STREAMING_UPDATE = 90,
  FRAME_NETWORK_UPDATE = 100,
  FRAME_PLATFORM_NODE_UPDATE = 110,
  FRAME_SCENE_RENDER = 120,
  FRAME_SOUND_LISTENER = 130,
  FRAME_SOUND_UPDATE = 140,
  FRAME_LOG_FLUSH = 150
};

// One subsystem's part of a frame.
class FrameStage {
public:
  virtual ~FrameStage() {}
  virtual const char* GetName() const = 0;
  virtual int GetFrameSlot() const = 0;
  virtual FrameStageResult Run(VelmarEngineClass& engine) = 0;
};

// The platform main loop: calls the frame callback until it, or the message
// pump, returns false. The platform step provides it.
class EngineMainLoop {
public:
  virtual ~EngineMainLoop() {}
  typedef bool (*FrameCallback)();
  virtual void RunMainLoop(FrameCallback callback) = 0;
};

// Sees every step as it runs (traces and tests).
class EngineStepObserver {
public:
  virtual ~EngineStepObserver() {}
  virtual void OnCreate(const EngineStep& step) = 0;
  virtual void OnDestroy(const EngineStep& step) = 0;
  virtual void OnFrameStage(const FrameStage& stage) { (void)stage; }
};
