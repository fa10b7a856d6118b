/*
 * Turns compile requests and answers into length-prefixed byte strings and back, and moves them
 * over a stream socket under a deadline. The encoders add the outer length that SendHlslMessage
 * sends along; ReceiveHlslMessage strips it, so the decoders get the body alone. Fields carry no
 * tags, so a decoder must take them in exactly the order its encoder put them, and the two change
 * together. Words travel in the machine's own byte order, which holds because both ends run on one
 * machine.
 */
#include "platform/d3d9/d3d9hlslprotocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstring>

const char* const kD3D9HlslCompilerProgram = "VelmarHlslCompiler";

namespace {

const uint32_t kMaxAnswerWords = 16u << 20;
const uint32_t kMaxMacros = 4096;

void PutWord(std::string* out, uint32_t word) { out->append(reinterpret_cast<const char*>(&word), sizeof(word)); }

void PutField(std::string* out, const char* data, size_t size) {
  PutWord(out, static_cast<uint32_t>(size));
  out->append(data, size);
}

void PutText(std::string* out, const std::string& text) { PutField(out, text.data(), text.size()); }

// The length counts the body only: a 10-byte body becomes a 14-byte message.
std::string Framed(const std::string& body) {
  std::string message;
  PutWord(&message, static_cast<uint32_t>(body.size()));
  return message + body;
}

// A reader over a received message; every take is bounded by what is left.
struct Fields {
  // A reference, so the message must outlive the reader. at never passes bytes.size(), which keeps
  // the unsigned subtractions below from wrapping.
  const std::string& bytes;
  size_t at = 0;
  bool TakeWord(uint32_t* word) {
    if (bytes.size() - at < sizeof(*word)) return false;
    memcpy(word, bytes.data() + at, sizeof(*word));
    at += sizeof(*word);
    return true;
  }
  bool TakeText(std::string* text) {
    uint32_t size;
    if (!TakeWord(&size) || size > kHlslMaxFieldBytes || bytes.size() - at < size) return false;
    text->assign(bytes.data() + at, size);
    at += size;
    return true;
  }
};

// Waits until the socket is ready for events or the deadline (0: none)
// passes: 1 ready, -1 the deadline passed.
int WaitReady(int socket, short events, uint64_t deadlineAt) {
  for (;;) {
    int wait = -1;
    if (deadlineAt) {
      const uint64_t now = HlslNowMs();
      if (now >= deadlineAt) return -1;
      // The test above has already returned when now has reached the deadline, so this is at least
      // 1 and never the -1 that waits forever. After EINTR the loop works out the remaining time
      // afresh.
      wait = static_cast<int>(deadlineAt - now);
    }
    pollfd entry = {socket, events, 0};
    const int ready = poll(&entry, 1, wait);
    if (ready > 0) return 1;
    if (ready == 0) return -1;
    if (errno != EINTR) return 1;  // the next call says what is wrong
  }
}

}  // namespace

std::string EncodeHlslRequest(const D3DXShaderRequest& request) {
  std::string body;
  PutText(&body, request.path ? request.path : "");
  PutText(&body, request.entry ? request.entry : "");
  PutText(&body, request.profile ? request.profile : "");
  PutWord(&body, request.flags);
  // Tells a null source from an empty one, since both send a field of length 0.
  PutWord(&body, request.source ? 1u : 0u);
  PutField(&body, request.source ? request.source : "", request.source ? request.sourceLength : 0);
  PutWord(&body, static_cast<uint32_t>(request.macros.size()));
  for (const auto& macro : request.macros) {
    PutText(&body, macro.first);
    PutText(&body, macro.second);
  }
  return Framed(body);
}

bool DecodeHlslRequest(const std::string& bytes, std::string texts[4], D3DXShaderRequest* request) {
  Fields fields{bytes};
  uint32_t hasSource = 0, macros = 0;
  if (!fields.TakeText(&texts[0]) || !fields.TakeText(&texts[1]) || !fields.TakeText(&texts[2]) ||
      !fields.TakeWord(&request->flags) || !fields.TakeWord(&hasSource) || hasSource > 1 ||
      !fields.TakeText(&texts[3]) || !fields.TakeWord(&macros) || macros > kMaxMacros)
    return false;
  request->macros.clear();
  for (uint32_t i = 0; i < macros; ++i) {
    std::pair<std::string, std::string> macro;
    if (!fields.TakeText(&macro.first) || !fields.TakeText(&macro.second)) return false;
    request->macros.push_back(macro);
  }
  // Bytes left over mean the two sides disagree about the layout, so the request is refused.
  if (fields.at != bytes.size()) return false;
  // The pointers are taken last, once the texts have stopped changing; they hold only while the
  // caller keeps texts alive and unmodified.
  request->path = texts[0].c_str();
  request->entry = texts[1].c_str();
  request->profile = texts[2].c_str();
  request->source = hasSource ? texts[3].data() : nullptr;
  request->sourceLength = static_cast<uint32_t>(texts[3].size());
  return true;
}

std::string EncodeHlslAnswer(bool ok, const std::vector<DWORD>& code, const std::string& messages) {
  std::string body;
  PutWord(&body, ok ? 1u : 0u);
  PutField(&body, reinterpret_cast<const char*>(code.data()), code.size() * sizeof(DWORD));
  PutText(&body, messages);
  return Framed(body);
}

bool DecodeHlslAnswer(const std::string& bytes, bool* ok, std::vector<DWORD>* code, std::string* messages) {
  Fields fields{bytes};
  uint32_t flag = 0;
  std::string words;
  // On failure ok and code keep their old values, but messages may already be overwritten.
  if (!fields.TakeWord(&flag) || flag > 1 || !fields.TakeText(&words) || words.size() % sizeof(DWORD) != 0 ||
      words.size() / sizeof(DWORD) > kMaxAnswerWords || !fields.TakeText(messages) || fields.at != bytes.size())
    return false;
  *ok = flag == 1;
  code->resize(words.size() / sizeof(DWORD));
  // An empty vector may have a null data(), which memcpy must not be given.
  if (!words.empty()) memcpy(code->data(), words.data(), words.size());
  return true;
}

uint64_t HlslNowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

int SendHlslMessage(int socket, const std::string& bytes, uint64_t deadlineAt) {
  size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end this
    // process; MSG_DONTWAIT leaves all waiting to WaitReady, which knows the deadline.
    const ssize_t n = send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitReady(socket, POLLOUT, deadlineAt) < 0) return -1;
      continue;
    }
    return 0;
  }
  return 1;
}

int ReceiveHlslMessage(int socket, uint64_t deadlineAt, std::string* message) {
  message->clear();
  uint32_t length = 0;
  size_t want = sizeof(length);
  bool haveLength = false;
  char buffer[65536];
  while (want > 0) {
    if (WaitReady(socket, POLLIN, deadlineAt) < 0) return -1;
    // Never asks for more than want, so bytes of a following message stay in the socket. A
    // 70000-byte body takes at least two reads, at most 65536 bytes and then the rest.
    const ssize_t n = recv(socket, buffer, want < sizeof(buffer) ? want : sizeof(buffer), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return 0;
    message->append(buffer, static_cast<size_t>(n));
    want -= static_cast<size_t>(n);
    if (!haveLength && want == 0) {
      memcpy(&length, message->data(), sizeof(length));
      if (length > kHlslMaxMessageBytes) return 0;
      message->clear();
      // The second phase starts here: want now counts the body. A length of 0 ends the loop with
      // an empty message and a result of 1.
      want = length;
      haveLength = true;
    }
  }
  return 1;
}
