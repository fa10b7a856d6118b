// The messages between the engine and its HLSL compiler program, as either
// side receives them: the first byte picks a request (even) or an answer
// (odd), the rest is the stream that arrives. A message is taken whole or
// refused; one that decodes encodes again into a message that decodes to
// the same fields.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9hlslprotocol.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// What a socket hands the receiver for these bytes (the sender then closed).
int Receive(const uint8_t* data, size_t size, std::string* message) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -2;
  size_t at = 0;
  while (at < size) {
    const ssize_t n = write(ends[1], data + at, size - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  shutdown(ends[1], SHUT_WR);
  const int got = ReceiveHlslMessage(ends[0], 0, message);
  close(ends[0]);
  close(ends[1]);
  return got;
}

void CheckRequest(const std::string& body) {
  std::string texts[4];
  D3DXShaderRequest request = {nullptr, {}, nullptr, nullptr, 0};
  if (!DecodeHlslRequest(body, texts, &request)) return;
  FUZZ_CHECK(request.path && request.entry && request.profile);
  FUZZ_CHECK(request.sourceLength == texts[3].size());
  const std::string again = EncodeHlslRequest(request);
  FUZZ_CHECK(again.size() >= 4);
  std::string texts2[4];
  D3DXShaderRequest second = {nullptr, {}, nullptr, nullptr, 0};
  FUZZ_CHECK(DecodeHlslRequest(again.substr(4), texts2, &second));
  FUZZ_CHECK(texts2[0] == texts[0] && texts2[1] == texts[1] && texts2[2] == texts[2]);
  FUZZ_CHECK(second.flags == request.flags && second.macros == request.macros);
  FUZZ_CHECK((second.source != nullptr) == (request.source != nullptr));
  if (request.source) FUZZ_CHECK(texts2[3] == texts[3]);
}

void CheckAnswer(const std::string& body) {
  bool ok = false;
  std::vector<DWORD> code;
  std::string messages;
  if (!DecodeHlslAnswer(body, &ok, &code, &messages)) return;
  const std::string again = EncodeHlslAnswer(ok, code, messages);
  FUZZ_CHECK(again.size() >= 4 && again.substr(4) == body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const bool answer = (data[0] & 1) != 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  answer ? CheckAnswer(body) : CheckRequest(body);
  // The same bytes as a stream: a message whose length fits what came is
  // taken whole, anything else is refused.
  std::string message;
  const int got = Receive(data + 1, size - 1, &message);
  if (size - 1 < 4) {
    FUZZ_CHECK(got == 0);
  } else {
    uint32_t length = 0;
    memcpy(&length, data + 1, 4);
    const bool whole = length <= kHlslMaxMessageBytes && size - 5 >= length;
    FUZZ_CHECK(got == (whole ? 1 : 0));
    if (whole) FUZZ_CHECK(message == body.substr(4, length));
  }
  return 0;
}
