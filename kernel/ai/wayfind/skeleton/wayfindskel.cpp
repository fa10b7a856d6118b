/*
 * Fills the parameter block through which the AI middleware calls back into the engine, and starts
 * the middleware with it. InitialiseAI registers classes, path object factories and worlds first,
 * then passes the filled block to the kernel. The block also carries the data reader callbacks,
 * which work on the reader kind and the two lazily made readers held here at file scope.
 */
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"

#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/ai/wayfind/skeleton/bigfiledatareader.h"
#include "kernel/ai/wayfind/skeleton/cpuclock.h"
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"

namespace WayfindSkel {

namespace {

const uint32_t kEngineMaxEntities = 500;
const uint32_t kEngineMaxWorlds = 8;
const int32_t kEngineAllocatorListCapacity = 10;

int g_dataReaderKind = 0;
CBigFileDataReader* g_bigFileReader = nullptr;
Nav::CXmlDataReader* g_xmlReader = nullptr;

}  // namespace

Wayfind::CParamBlock& FillParamBlock(Wayfind::CParamBlock& block) {
  block.maxEntities = kEngineMaxEntities;
  block.maxWorlds = kEngineMaxWorlds;
  block.allocate = Allocate;
  block.reallocate = Reallocate;
  block.free = Free;
  block.allocationNotify = nullptr;
  block.freeNotify = nullptr;
  block.alignment = GetAlignment;
  block.allocatorListCapacity = kEngineAllocatorListCapacity;
  block.elapsedTime = CpuClock::ElapsedSeconds;
  block.timeMark = CpuClock::Mark;
  block.lineOfSight = LineOfSight;
  block.rayCast = RayCast;
  block.reserved14 = nullptr;
  block.reserved15 = nullptr;
  block.reserved16 = nullptr;
  block.reserved17 = nullptr;
  block.debugLine = DrawLine;
  block.debugPoint = DrawPoint;
  block.fileOpen = FileOpen;
  block.fileClose = FileClose;
  block.fileEof = FileEof;
  block.fileReadText = FileReadText;
  block.fileWrite = FileWrite;
  block.fileRead = FileRead;
  block.fileSeek = FileSeek;
  block.fileTell = FileTell;
  block.createDataReader = CreateDataReader;
  block.releaseDataReaders = ReleaseDataReaders;
  block.streamOpen = StreamOpen;
  block.streamRead = StreamRead;
  block.streamClose = StreamClose;
  block.reserved33 = 0;
  return block;
}

// The result is that of Wayfind::Initialise alone; the three registration steps report nothing
// back.
bool InitialiseAI() {
  RegisterWayfindEngineClasses();
  InstallPathObjectFactories();
  InstallAIMiddlewareWorlds();
  Wayfind::CParamBlock block;
  return Wayfind::Initialise(FillParamBlock(block));
}

void SetDataReaderKind(int kind) { g_dataReaderKind = kind; }

int GetDataReaderKind() { return g_dataReaderKind; }

// Callers share one instance per kind, and it stays owned here. Changing the kind later does not
// delete the reader already made for the other kind.
Nav::CDataReader* CreateDataReader() {
  if (g_dataReaderKind == 0) {
    if (!g_bigFileReader) g_bigFileReader = new CBigFileDataReader();
    return g_bigFileReader;
  }
  if (g_dataReaderKind == 1) {
    if (!g_xmlReader) g_xmlReader = new Nav::CXmlDataReader();
    return g_xmlReader;
  }
  return nullptr;
}

// Deletes both readers whatever the current kind is. Clearing the pointers lets the next
// CreateDataReader build a new one instead of returning a deleted object.
void ReleaseDataReaders() {
  delete g_bigFileReader;
  g_bigFileReader = nullptr;
  delete g_xmlReader;
  g_xmlReader = nullptr;
}

}  // namespace WayfindSkel
