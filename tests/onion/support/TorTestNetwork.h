#pragma once
// A private Tor network on loopback: one or more directory authorities and
// a few relays, each on an address of its own /20 (127.<n>.16.1), the last
// of them an exit that may connect to 127.0.0.0/8. Three authorities vote
// every 10 seconds and publish a consensus for the directory tests.
// Started once per test suite, stopped however the suite ends (and, through
// __OwningControllerProcess, by tor itself if the test process dies). The
// circuit tests hand our client the relays' keys and addresses directly,
// but still wait for a consensus: until the relays have one they may drop
// circuits they are asked to extend. A voting network can carry a tor
// onion host (StartOnionHost, StartOnionService) that publishes its
// descriptors to the relays.
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text/HexEncode.h"
#include "core/object/PropertyMap.h"
#include "net/address/PackedAddress.h"
#include "onion/directory/DirectoryKeys.h"
#include "tests/net/NetTestSupport.h"

namespace bh::test {

// Moves the loop's manual clock along with real time, every 5 ms, while a
// test speaks to tor; stops when destroyed.
class RealTimeClockPump {
 public:
  explicit RealTimeClockPump(ScopedManualClock& clock)
      : thread_([this, &clock] {
          auto last = std::chrono::steady_clock::now();
          while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto now = std::chrono::steady_clock::now();
            clock->Advance(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count()));
            last = now;
          }
        }) {}
  ~RealTimeClockPump() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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

  // Starts `authorities` directory authorities and `relays` relays (the
  // last one an exit). With more than one authority, or with `vote`, the
  // network votes every 10 seconds and publishes a consensus
  // (AwaitConsensus waits for it). Answers an explanation on failure, empty
  // on success.
  std::string Start(int relays, int authorities = 1, bool vote = false) {
    char pattern[] = "/tmp/bh-tornet.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "mkdtemp failed";
    net_ = pattern;
    voting_ = authorities > 1 || vote;
    std::ofstream(net_ + "/empty.torrc").flush();
    const uint16_t base = PackedPort(ClosedLoopbackPort());
    // The authorities' keys come first: every tor names them.
    for (int a = 1; a <= authorities; ++a) {
      Node auth = MakeNode("auth" + std::to_string(a), a, static_cast<uint16_t>(base + a));
      const std::string dirPort = std::to_string(base + 100 + a);
      mkdir((auth.dir + "/keys").c_str(), 0700);
      const std::string ip = AddressToString(auth.orAddress);
      if (Run("printf '\\n' | timeout 60 tor-gencert --create-identity-key --passphrase-fd 0 -m 12 -a " + ip + ":" +
              dirPort + " -i " + auth.dir + "/keys/authority_identity_key -s " + auth.dir +
              "/keys/authority_signing_key -c " + auth.dir + "/keys/authority_certificate >" + net_ +
              "/gencert.log 2>&1") != 0)
        return "tor-gencert failed";
      std::string error = ListFingerprint(auth);
      if (!error.empty()) return error;
      std::string v3ident;
      {
        std::istringstream certificate(ReadFile(auth.dir + "/keys/authority_certificate"));
        std::string line;
        while (std::getline(certificate, line))
          if (line.rfind("fingerprint ", 0) == 0) v3ident = line.substr(12);
      }
      const std::string fingerprint = HexEncode(ReadIdentity(auth.dir));
      if (v3ident.empty() || fingerprint.size() != 40) return "authority keys not found";
      dirAuthority_ += "DirAuthority " + auth.nick + " orport=" + std::to_string(PackedPort(auth.orAddress)) +
                       " v3ident=" + v3ident + " " + ip + ":" + dirPort + " " + fingerprint + "\n";
      authorityList_ += auth.nick + "\n" + v3ident + "\n" + fingerprint + "\n" + ip + ":" + dirPort + "\n\n";
      dirPorts_.push_back(ip + ":" + dirPort);
      std::string role = "AuthoritativeDirectory 1\nV3AuthoritativeDirectory 1\nExitPolicy reject *:*\nDirPort " + ip +
                         ":" + dirPort + "\n";
      if (voting_) {
        role += "TestingV3AuthInitialVotingInterval 5\nV3AuthVotingInterval 10\nTestingV3AuthInitialVoteDelay 2\n"
                "V3AuthVoteDelay 2\nTestingV3AuthInitialDistDelay 2\nV3AuthDistDelay 2\nV3BandwidthsFile " +
                net_ + "/bwfile\nAuthDirVoteStableGuaranteeMinUptime 0\n";
      }
      roles_.push_back(role);
      nodes_.push_back(auth);
    }
    for (int i = 0; i < relays; ++i) {
      Node relay = MakeNode("relay" + std::to_string(i + 1), 4 + i, static_cast<uint16_t>(base + 11 + i));
      const bool exit = i == relays - 1;
      // Without a consensus the exit could not know its neighbours.
      roles_.push_back(exit ? "ExitRelay 1\nRefuseUnknownExits 0\nExitPolicyRejectPrivate 0\nExitPolicy accept 127.0.0.0/8:*\n"
                              "ExitPolicy reject *:*\n"
                            : "ExitRelay 0\nExitPolicy reject *:*\n");
      if (voting_) {
        std::string error = ListFingerprint(relay);
        if (!error.empty()) return error;
      }
      nodes_.push_back(relay);
    }
    if (voting_) {
      // The authorities measure nobody: without this file new relays keep a
      // weight of 0 and every path ends where it began.
      std::ofstream bandwidths(net_ + "/bwfile");
      bandwidths << time(nullptr) << "\n";
      for (const Node& node : nodes_) bandwidths << "node_id=$" << HexEncode(ReadIdentity(node.dir)) << " bw=1000\n";
    }
    for (size_t i = 0; i < nodes_.size(); ++i) WriteTorrc(nodes_[i], roles_[i]);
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

  // Waits (at most 90 s) until the first authority serves a consensus that
  // lists every router as Running and Stable with every authority's
  // signature, and every authority serves all their microdescriptors.
  std::string AwaitConsensus() {
    const size_t authorities = dirPorts_.size();
    std::vector<std::string> digests;
    for (int i = 0; i < 360 && digests.empty(); ++i) {
      const std::string consensus = Fetch(dirPorts_.at(0), "/tor/status-vote/current/consensus-microdesc");
      size_t running = 0;
      std::vector<std::string> m;
      std::istringstream lines(consensus);
      std::string line;
      while (std::getline(lines, line)) {
        if (line.rfind("s ", 0) == 0 && line.find(" Running") != std::string::npos &&
            line.find(" Stable") != std::string::npos)
          ++running;
        if (line.rfind("m ", 0) == 0) m.push_back(line.substr(2));
      }
      if (running == nodes_.size() && m.size() == nodes_.size() && Count(consensus, "\ndirectory-signature ") == authorities)
        digests = m;
      else
        usleep(250000);
    }
    if (digests.empty()) return "no consensus with every router within 90 s:\n" + Logs();
    std::string path = "/tor/micro/d/";
    for (size_t i = 0; i < digests.size(); ++i) path += (i ? "-" : "") + digests[i];
    for (const std::string& dirPort : dirPorts_) {
      int i = 0;
      while (Count(Fetch(dirPort, path), "\nntor-onion-key ") != digests.size()) {
        if (++i == 360) return "microdescriptors missing at " + dirPort + "\n" + Logs();
        usleep(250000);
      }
    }
    return {};
  }

  // Starts a tor onion service host on the running network (after
  // AwaitConsensus). Its uploads are read from its info log
  // (OnionHostUploads).
  std::string StartOnionHost(const std::string& httpTarget = "") {
    Node host;
    host.nick = "hs";
    host.dir = net_ + "/hs";
    mkdir(host.dir.c_str(), 0700);
    std::ofstream(host.dir + "/torrc")
        << "TestingTorNetwork 1\nDataDirectory " << host.dir << "\nNickname hs\nPidFile " << host.dir
        << "/pid\nLog notice file " << host.dir << "/notice.log\nLog info file " << host.dir
        << "/info.log\nSafeLogging 0\nShutdownWaitLength 0\nNumCPUs 1\n__OwningControllerProcess " << getpid()
        << "\nPathsNeededToBuildCircuits 0.25\nTestingDirAuthVoteGuard *\nTestingDirAuthVoteExit *\n"
           "TestingDirAuthVoteHSDir *\nTestingMinExitFlagThreshold 0\nV3AuthNIntervalsValid 2\nSocksPort 0\n"
           "HiddenServiceDir "
        << host.dir << "/hidden_service\nHiddenServicePort 80 "
        << (httpTarget.empty() ? "127.0.0.1:" + std::to_string(PackedPort(ClosedLoopbackPort())) : httpTarget) << "\n"
        << dirAuthority_;
    std::string error = Launch(host);
    if (error.empty()) extras_.push_back(host);
    return error;
  }

  // Starts a plain tor client on the running network (after
  // AwaitConsensus) with a SOCKS port on loopback; ClientSocks names it.
  std::string StartClient() {
    Node client;
    client.nick = "client";
    client.dir = net_ + "/client";
    mkdir(client.dir.c_str(), 0700);
    clientSocks_ = ClosedLoopbackPort();
    clientControl_ = ClosedLoopbackPort();
    // The control port (loopback, this test's own tor) only tells the test
    // when the client is ready.
    std::ofstream(client.dir + "/torrc")
        << "TestingTorNetwork 1\nDataDirectory " << client.dir << "\nNickname client\nPidFile " << client.dir
        << "/pid\nLog notice file " << client.dir << "/notice.log\nLog info file " << client.dir
        << "/info.log\nSafeLogging 0\nShutdownWaitLength 0\nNumCPUs 1\n__OwningControllerProcess " << getpid()
        << "\nPathsNeededToBuildCircuits 0.25\nSocksPort " << FormatEndpoint(clientSocks_) << "\nControlPort "
        << FormatEndpoint(clientControl_) << "\nCookieAuthentication 0\n"
        << dirAuthority_;
    std::string error = Launch(client);
    if (error.empty()) extras_.push_back(client);
    return error;
  }
  const PackedAddress& ClientSocks() const { return clientSocks_; }

  // Waits, up to `seconds`, until the client of StartClient has bootstrapped,
  // has the directory information it needs to build circuits and has built
  // one. Empty when ready, else what it still lacked.
  std::string AwaitClientReady(int seconds) {
    std::string missing = "no answer from the client's control port";
    for (int tries = 0; tries < seconds * 2; ++tries) {
      missing = ClientReadiness();
      if (missing.empty()) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return missing;
  }
  // One question to the client's control port; its reply up to the final
  // "250 OK" (or an error line).
  std::string AskClient(const std::string& command) {
    Fd fd = ConnectBlocking(clientControl_);
    if (!fd) return {};
    timeval limit{5, 0};
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (!WriteAll(fd.Get(), "AUTHENTICATE\r\n" + command + "\r\nQUIT\r\n")) return {};
    std::string reply;
    char buffer[4096];
    for (int reads = 0; reads < 4096; ++reads) {
      const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
      if (got <= 0) break;
      reply.append(buffer, static_cast<size_t>(got));
    }
    return reply;
  }
  std::string ClientReadiness() {
    const std::string phase = AskClient("GETINFO status/bootstrap-phase");
    if (phase.find("PROGRESS=100") == std::string::npos) return "bootstrap: " + phase;
    const std::string info = AskClient("GETINFO status/enough-dir-info status/circuit-established");
    if (info.find("enough-dir-info=1") == std::string::npos || info.find("circuit-established=1") == std::string::npos)
      return "directory information: " + info;
    return {};
  }

  // Waits for the consensus, then starts a tor onion host whose port 80
  // leads to `httpTarget`.
  std::string StartOnionService(const PackedAddress& httpTarget) {
    std::string error = AwaitConsensus();
    return error.empty() ? StartOnionHost(FormatEndpoint(httpTarget)) : error;
  }
  // The onion host's "hostname" file, once written.
  std::string OnionHostName() const {
    if (extras_.empty()) return {};
    std::string name = ReadFile(extras_.front().dir + "/hidden_service/hostname");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
  }
  // The onion host's info log.
  std::string OnionServiceLog() const { return extras_.empty() ? std::string() : ReadFile(extras_.front().dir + "/info.log"); }
  // The index of the router called `nick`, or Size() when there is none.
  size_t IndexOf(const std::string& nick) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].nick == nick) return i;
    return nodes_.size();
  }

  struct Upload {
    std::string fingerprint;  // the HSDir's RSA identity, hex
    std::string index;        // its position on tor's ring, hex
    std::string blindedKey;   // hex
  };
  // The descriptor uploads the onion host has started so far.
  std::vector<Upload> OnionHostUploads() const {
    std::vector<Upload> out;
    if (extras_.empty()) return out;
    std::istringstream lines(ReadFile(extras_.front().dir + "/info.log"));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.find("upload_descriptor_to_hsdir(): Service") == std::string::npos) continue;
      const size_t to = line.find(" upload request to $");
      const size_t index = line.find(" with index ");
      const size_t open = line.find(" (", index == std::string::npos ? 0 : index);
      if (to == std::string::npos || index == std::string::npos || open == std::string::npos) continue;
      Upload upload;
      upload.fingerprint = line.substr(to + 20, 40);
      upload.index = line.substr(index + 12, open - index - 12);
      upload.blindedKey = line.substr(open + 2, line.find(')', open) - open - 2);
      out.push_back(upload);
    }
    return out;
  }
  // The onion host's identity key pair: public key, then the 64-byte
  // expanded secret key.
  std::pair<std::string, std::string> OnionHostKeys() const {
    if (extras_.empty()) return {};
    const std::string dir = extras_.front().dir + "/hidden_service/";
    const std::string pub = ReadFile(dir + "hs_ed25519_public_key");
    const std::string secret = ReadFile(dir + "hs_ed25519_secret_key");
    if (pub.size() != 64 || secret.size() != 96) return {};
    return {pub.substr(32), secret.substr(32)};
  }

  // The authorities as records of our client's authority list.
  const std::string& AuthorityList() const { return authorityList_; }
  const std::vector<std::string>& DirPorts() const { return dirPorts_; }
  const std::string& Folder() const { return net_; }

  // A directory document from `dirPort` (address:port), decoded; empty on
  // failure. `header` is an extra request header line, if any.
  static std::string Fetch(const std::string& dirPort, const std::string& path, const std::string& header = "") {
    std::string command = "curl -s --compressed --max-time 10 ";
    if (!header.empty()) command += "-H '" + header + "' ";
    command += "'http://" + dirPort + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
  }

  void Stop() {
    for (Node& node : extras_) nodes_.push_back(node);
    extras_.clear();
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
    roles_.clear();
    dirPorts_.clear();
    dirAuthority_.clear();
    authorityList_.clear();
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
    std::vector<Node> every = nodes_;
    every.insert(every.end(), extras_.begin(), extras_.end());
    for (const Node& node : every) {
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
        << (voting_ ? "PathsNeededToBuildCircuits 0.25\nTestingDirAuthVoteGuard *\nTestingDirAuthVoteExit *\n"
                      "TestingDirAuthVoteHSDir *\nTestingMinExitFlagThreshold 0\nV3AuthNIntervalsValid 2\n"
                    : "")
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

  std::string ListFingerprint(const Node& node) {
    const std::string ip = AddressToString(node.orAddress);
    if (Run("timeout 60 tor -f " + net_ + "/empty.torrc --defaults-torrc " + net_ +
            "/empty.torrc --list-fingerprint --DataDirectory " + node.dir + " --Nickname " + node.nick + " --ORPort " +
            ip + ":" + std::to_string(PackedPort(node.orAddress)) + " --Address " + ip +
            " --SocksPort 0 --Log 'err stderr' >" + net_ + "/keys.log 2>&1") != 0)
      return "tor --list-fingerprint failed for " + node.nick;
    return {};
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  static std::string ReadIdentity(const std::string& dir) {
    std::istringstream fingerprint(ReadFile(dir + "/fingerprint"));
    std::string nick, group, hex;
    fingerprint >> nick;
    while (fingerprint >> group) hex += group;
    return HexDecode(hex);
  }

  std::string net_;
  bool voting_ = false;
  PackedAddress clientSocks_;
  PackedAddress clientControl_;
  std::string dirAuthority_;
  std::string authorityList_;
  std::vector<std::string> dirPorts_;
  std::vector<std::string> roles_;
  std::vector<Node> nodes_;
  std::vector<Node> extras_;  // tors that are no routers
};

}  // namespace bh::test
