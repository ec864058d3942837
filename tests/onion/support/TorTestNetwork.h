#pragma once
// A private Tor network on loopback for the circuit tests: one directory
// authority and a few relays, each on an address of its own /20
// (127.<n>.16.1), the last of them an exit that may connect to 127.0.0.0/8.
// Started once per test suite, stopped however the suite ends (and, through
// __OwningControllerProcess, by tor itself if the test process dies). Our
// client does not need the network's consensus: the tests hand it the
// relays' keys and addresses directly.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text/HexEncode.h"
#include "core/object/PropertyMap.h"
#include "net/address/PackedAddress.h"
#include "onion/directory/DirectoryKeys.h"
#include "tests/net/NetTestSupport.h"

namespace bh::test {

class TorTestNetwork {
 public:
  struct Node {
    std::string nick;
    std::string dir;
    PackedAddress orAddress;
    std::string idHash;      // RSA identity digest (20 bytes)
    std::string ntorKey;     // ntor onion key (32 bytes)
    std::string edKey;       // ed25519 identity (32 bytes)
    int pid = 0;
  };

  ~TorTestNetwork() { Stop(); }

  static bool Installed() { return system("command -v tor >/dev/null 2>&1 && command -v tor-gencert >/dev/null 2>&1") == 0; }

  // Starts the authority and `relays` relays (the last one an exit). Answers
  // an explanation on failure, empty on success.
  std::string Start(int relays) {
    char pattern[] = "/tmp/bh-tornet.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "mkdtemp failed";
    net_ = pattern;
    std::ofstream(net_ + "/empty.torrc").flush();
    const uint16_t base = PackedPort(ClosedLoopbackPort());
    // The authority's keys come first: every tor names it.
    Node auth = MakeNode("auth1", 1, base);
    const std::string dirPort = std::to_string(base + 100);
    mkdir((auth.dir + "/keys").c_str(), 0700);
    const std::string ip = AddressToString(auth.orAddress);
    if (Run("printf '\\n' | timeout 60 tor-gencert --create-identity-key --passphrase-fd 0 -m 12 -a " + ip + ":" +
            dirPort + " -i " + auth.dir + "/keys/authority_identity_key -s " + auth.dir +
            "/keys/authority_signing_key -c " + auth.dir + "/keys/authority_certificate >" + net_ +
            "/gencert.log 2>&1") != 0)
      return "tor-gencert failed";
    if (Run("timeout 60 tor -f " + net_ + "/empty.torrc --defaults-torrc " + net_ +
            "/empty.torrc --list-fingerprint --DataDirectory " + auth.dir + " --Nickname auth1 --ORPort " + ip + ":" +
            std::to_string(PackedPort(auth.orAddress)) + " --Address " + ip + " --SocksPort 0 --Log 'err stderr' >" +
            net_ + "/keys.log 2>&1") != 0)
      return "tor --list-fingerprint failed";
    std::string v3ident;
    {
      std::istringstream certificate(ReadFile(auth.dir + "/keys/authority_certificate"));
      std::string line;
      while (std::getline(certificate, line))
        if (line.rfind("fingerprint ", 0) == 0) v3ident = line.substr(12);
    }
    const std::string fingerprint = HexEncode(ReadIdentity(auth.dir));
    if (v3ident.empty() || fingerprint.size() != 40) return "authority keys not found";
    dirAuthority_ = "DirAuthority auth1 orport=" + std::to_string(PackedPort(auth.orAddress)) + " v3ident=" + v3ident +
                    " " + ip + ":" + dirPort + " " + fingerprint + "\n";
    WriteTorrc(auth, "AuthoritativeDirectory 1\nV3AuthoritativeDirectory 1\nExitPolicy reject *:*\nDirPort " + ip +
                         ":" + dirPort + "\n");
    nodes_.push_back(auth);
    for (int i = 0; i < relays; ++i) {
      Node relay = MakeNode("relay" + std::to_string(i + 1), 4 + i, base + 11 + i);
      const bool exit = i == relays - 1;
      // Our network has no consensus the exit could know its neighbours from.
      WriteTorrc(relay, exit ? "ExitRelay 1\nRefuseUnknownExits 0\nExitPolicyRejectPrivate 0\nExitPolicy accept 127.0.0.0/8:*\n"
                               "ExitPolicy reject *:*\n"
                             : "ExitRelay 0\nExitPolicy reject *:*\n");
      nodes_.push_back(relay);
    }
    for (Node& node : nodes_) {
      std::string error = Launch(node);
      if (!error.empty()) return error;
    }
    for (Node& node : nodes_) {
      std::string error = AwaitKeys(node);
      if (!error.empty()) return error;
    }
    return {};
  }

  void Stop() {
    for (Node& node : nodes_) {
      if (node.pid > 0 && ReadFile("/proc/" + std::to_string(node.pid) + "/cmdline").find(net_) != std::string::npos)
        kill(node.pid, SIGTERM);
    }
    for (Node& node : nodes_) {
      for (int i = 0; i < 100 && node.pid > 0 && kill(node.pid, 0) == 0; ++i) usleep(100000);
      if (node.pid > 0 && kill(node.pid, 0) == 0 &&
          ReadFile("/proc/" + std::to_string(node.pid) + "/cmdline").find(net_) != std::string::npos)
        kill(node.pid, SIGKILL);
      node.pid = 0;
    }
    nodes_.clear();
    if (!net_.empty() && getenv("BH_KEEP_TORNET") == nullptr) Run("rm -rf '" + net_ + "'");
    net_.clear();
  }

  // The relay description a circuit needs of node `index` (0 is the
  // authority, the last one the exit).
  PropertyMap Target(size_t index) const {
    const Node& node = nodes_.at(index);
    PropertyMap target;
    target.SetById(dirkey::kIdHash, Value(node.idHash));
    target.SetById(dirkey::kPubKey, Value(node.ntorKey));
    target.SetById(dirkey::kEdPubKey, Value(node.edKey));
    target.SetById(dirkey::kLocation4, Value(node.orAddress));
    return target;
  }
  size_t Size() const { return nodes_.size(); }
  const Node& At(size_t index) const { return nodes_.at(index); }

  std::string Logs() const {
    std::string all;
    for (const Node& node : nodes_) {
      const std::string log = ReadFile(node.dir + "/notice.log");
      all += "--- " + node.nick + "\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }
    return all;
  }

  static std::string ReadFile(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

 private:
  static int Run(const std::string& command) { return system(command.c_str()); }

  Node MakeNode(const std::string& nick, int network, uint16_t orPort) {
    Node node;
    node.nick = nick;
    node.dir = net_ + "/" + nick;
    mkdir(node.dir.c_str(), 0700);
    node.orAddress = ParseAddress("127." + std::to_string(network) + ".16.1", orPort);
    return node;
  }

  void WriteTorrc(const Node& node, const std::string& role) {
    const std::string ip = AddressToString(node.orAddress);
    std::ofstream(node.dir + "/torrc")
        << "TestingTorNetwork 1\nAssumeReachable 1\nDataDirectory " << node.dir << "\nNickname " << node.nick
        << "\nPidFile " << node.dir << "/pid\nLog notice file " << node.dir << "/notice.log\nLog info file " << node.dir << "/info.log\nSafeLogging 0\n"
        << "ShutdownWaitLength 0\nNumCPUs 1\n__OwningControllerProcess " << getpid() << "\nSocksPort 0\nAddress "
        << ip << "\nORPort " << ip << ":" << PackedPort(node.orAddress) << "\nContactInfo " << node.nick
        << "@test.invalid\n"
        << role << dirAuthority_;
  }

  std::string Launch(Node& node) {
    FILE* started = popen(("tor -f " + node.dir + "/torrc --defaults-torrc " + net_ + "/empty.torrc >" + node.dir +
                           "/stdout.log 2>&1 </dev/null & echo $!")
                              .c_str(),
                          "r");
    if (started == nullptr) return "could not start tor";
    if (fscanf(started, "%d", &node.pid) != 1) node.pid = 0;
    pclose(started);
    return node.pid > 0 ? std::string() : "could not start tor " + node.nick;
  }

  std::string AwaitKeys(Node& node) {
    for (int i = 0; i < 600; ++i) {
      if (ConnectBlocking(node.orAddress)) {
        node.idHash = ReadIdentity(node.dir);
        const std::string ntor = ReadFile(node.dir + "/keys/secret_onion_key_ntor");
        const std::string ed = ReadFile(node.dir + "/keys/ed25519_master_id_public_key");
        // Tagged key files: a 32-byte header, then the keys.
        if (node.idHash.size() == 20 && ntor.size() == 96 && ed.size() == 64) {
          node.ntorKey = ntor.substr(64, 32);
          node.edKey = ed.substr(32, 32);
          return {};
        }
      }
      usleep(50000);
    }
    return node.nick + "'s OR port did not open:\n" + ReadFile(node.dir + "/notice.log");
  }

  static std::string ReadIdentity(const std::string& dir) {
    std::istringstream fingerprint(ReadFile(dir + "/fingerprint"));
    std::string nick, group, hex;
    fingerprint >> nick;
    while (fingerprint >> group) hex += group;
    return HexDecode(hex);
  }

  std::string net_;
  std::string dirAuthority_;
  std::vector<Node> nodes_;
};

}  // namespace bh::test
