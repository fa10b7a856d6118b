// Property replication between two processes: this test program hosts a
// session and starts itself again as a client (VELMAR_NETWORK_ROLE=client
// runs only the client's test) with a scene and a manager of its own. A node
// property the host replicates arrives at the same id path in the client,
// whose replication callback hears the packet's time; the client prints
// what it saw and ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/network/session/lan/networklansessionscanner.h"
#include "tests/kernel/network/networkscriptfixture.h"

namespace {

const uint32_t kEndToEndNodeId = 0x7E57u;
const int32_t kEndToEndLevel = 4242;
const char* const kEndToEndRole = "VELMAR_NETWORK_ROLE";

class NetworkEndToEndTest : public NetworkScriptFixture {
protected:
  NetworkManager* StartManager(Node* callbackNode) {
    NetworkManager* manager = MakeManager();
    EXPECT_TRUE(manager->StartNetwork());
    RegisterCallback(manager, "RegisterSessionCreatedCallback", callbackNode, "SessionCreated(entity)");
    RegisterCallback(manager, "RegisterSessionDestroyedCallback", callbackNode, "SessionDestroyed(entity)");
    return manager;
  }
  bool PumpManager(NetworkManager* manager, const std::function<bool()>& done, int deadlineMs = 20000) {
    return PumpUntil([&] { manager->Update(); },
                     [&] {
                       std::vector<RDPHost*> hosts;
                       if (manager->GetSession()) hosts.push_back(manager->GetSession()->GetRDPHost());
                       return hosts;
                     },
                     m_clock, 10, done, deadlineMs);
  }
};

// The child: joins the session advertised from loopback and waits for the
// replicated value.
TEST_F(NetworkEndToEndTest, ClientRole) {
  if (!std::getenv(kEndToEndRole)) GTEST_SKIP() << "runs as the other process of HostReplicatesToAClientProcess";
  Node* node = MakeWatcher("n", kEndToEndNodeId);
  // A node takes replicated values only for the properties it replicates.
  node->AddPropertyReplication(static_cast<int32_t>(PropertyId("level")), true, 0xFFFF);
  NetworkManager* manager = StartManager(node);
  ValueCell cells[6] = {};
  SetCellPointer(cells, node);
  SetCellWord(cells + 2, MessageId("Replicated(integer)"));
  SetCellPointer(cells + 3, node);
  SetCellWord(cells + 5, PropertyId("level"));
  ASSERT_TRUE(m_kit->Send(manager,
                          "AddReplicationCallback(callbackEntity:entity,callbackMessage:biginteger,propertyEntity:"
                          "entity,propertyId:biginteger)",
                          cells));
  NetworkLanSessionScanner* scanner = static_cast<NetworkLanSessionScanner*>(manager->GetScanner());
  NetworkAddress* host = m_env->Platform().CreateAddress("127.0.0.1:9001");
  scanner->OnAdvertisement(*host, nullptr, 0, m_clock.GetTimeMs());
  delete host;
  ValueCell id[1];
  SetCellInt(id, static_cast<int32_t>(scanner->GetNextSessionId() - 1));
  ASSERT_TRUE(m_kit->Send(manager, "CreateSession(integer)", id));
  ASSERT_TRUE(PumpManager(manager, [&] {
    for (const std::string& line : JournalOf("n")) {
      if (line.rfind("replicated ", 0) == 0) return true;
    }
    return false;
  }));
  std::string time;
  for (const std::string& line : JournalOf("n")) {
    if (line.rfind("replicated ", 0) == 0) time = line.substr(11);
  }
  std::printf("END-TO-END level=%d time=%s\n", Level(node), time.c_str());
  std::fflush(stdout);
}

TEST_F(NetworkEndToEndTest, HostReplicatesToAClientProcess) {
  if (std::getenv(kEndToEndRole)) GTEST_SKIP() << "the client process runs only its own test";
  Node* node = MakeWatcher("n", kEndToEndNodeId);
  NetworkManager* manager = StartManager(node);
  ASSERT_TRUE(m_kit->Send(manager, "CreateSession"));
  ASSERT_NE(nullptr, manager->GetSession());

  // Everything the child needs is made before the fork: after it, only
  // calls that are safe in a copy of a threaded process.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
  environment.push_back(std::string(kEndToEndRole) + "=client");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  char program[] = "network_tests";
  char filter[] = "--gtest_filter=NetworkEndToEndTest.ClientRole";
  char* argv[] = {program, filter, nullptr};
  int output[2];
  ASSERT_EQ(0, pipe(output));
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  ASSERT_GT(child, 0);
  close(output[1]);
  fcntl(output[0], F_SETFL, O_NONBLOCK);
  std::string childOutput;
  int status = 0;
  bool exited = false;
  auto readChild = [&] {
    char buffer[4096];
    ssize_t got;
    while ((got = read(output[0], buffer, sizeof(buffer))) > 0) childOutput.append(buffer, static_cast<size_t>(got));
    if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
    return exited;
  };

  // The client has announced itself: replicate to it.
  NetworkSession* session = manager->GetSession();
  const bool joined = PumpManager(manager, [&] { return session->GetRemoteParticipants()->Count() == 1 || readChild(); },
                                  60000);
  uint32_t sentTime = 0;
  if (joined && !exited) {
    node->AddPropertyReplication(static_cast<int32_t>(PropertyId("level")), true, 0);
    SetLevel(node, kEndToEndLevel);
    sentTime = m_clock.GetTimeMs();
    manager->Update();
    // Until the client process has seen it and ended.
    PumpManager(manager, readChild, 60000);
  }
  if (!exited) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  readChild();
  close(output[0]);
  ASSERT_TRUE(joined) << childOutput;
  ASSERT_TRUE(WIFEXITED(status)) << childOutput;
  EXPECT_EQ(0, WEXITSTATUS(status)) << childOutput;
  EXPECT_NE(std::string::npos, childOutput.find("END-TO-END level=" + std::to_string(kEndToEndLevel) +
                                                " time=" + std::to_string(static_cast<int32_t>(sentTime)) + "\n"))
      << childOutput;
}

}  // namespace
