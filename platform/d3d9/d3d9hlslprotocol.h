#pragma once
// What the engine and its HLSL compiler program (VelmarHlslCompiler) say to
// each other over their socket: one request, then one answer, each a 32-bit
// length and that many bytes. A request holds the compile's path, entry,
// profile, flags, source (when it has one) and macros; an answer whether the
// compile succeeded, the code words and glslang's messages. Texts are a
// 32-bit length and bytes. Both sides are ours, but a message torn by a
// process that died is not: every length read is bounded by what is left.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

// The program beside VelmarMulti that compiles HLSL, and its one argument
// form: "VelmarHlslCompiler --serve <descriptor>".
extern const char* const kD3D9HlslCompilerProgram;

// Longest field and longest whole message either side takes.
const uint32_t kHlslMaxFieldBytes = 64u << 20;
const uint32_t kHlslMaxMessageBytes = 2 * kHlslMaxFieldBytes;

std::string EncodeHlslRequest(const D3DXShaderRequest& request);
// The request's texts live in texts[4] (path, entry, profile, source).
bool DecodeHlslRequest(const std::string& bytes, std::string texts[4], D3DXShaderRequest* request);
std::string EncodeHlslAnswer(bool ok, const std::vector<DWORD>& code, const std::string& messages);
bool DecodeHlslAnswer(const std::string& bytes, bool* ok, std::vector<DWORD>* code, std::string* messages);

// Milliseconds of the monotonic clock.
uint64_t HlslNowMs();
// Sends every byte (deadlineAt 0: no deadline). 1 sent, 0 the other side is
// gone, -1 the deadline passed.
int SendHlslMessage(int socket, const std::string& bytes, uint64_t deadlineAt);
// One whole message, its length taken off. 1 taken, 0 the other side
// closed or sent a torn or oversized message, -1 the deadline passed.
int ReceiveHlslMessage(int socket, uint64_t deadlineAt, std::string* message);
