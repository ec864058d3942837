#pragma once
// A private one-node Tor network on loopback for the onion tests: one
// directory authority that is also a relay. Started once per test suite
// with its keys made fresh, stopped however the suite ends (and, through
// __OwningControllerProcess, by tor itself if the test process dies).
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/text/HexEncode.h"
#include "net/address/PackedAddress.h"
#include "net/socket/SocketAddress.h"
#include "tests/net/NetTestSupport.h"

namespace bh::test {

class TorRelayPeer {
 public:
  ~TorRelayPeer() { Stop(); }

  static bool Installed() { return system("command -v tor >/dev/null 2>&1 && command -v tor-gencert >/dev/null 2>&1") == 0; }

  // Makes keys, writes the torrc and starts tor; then waits (bounded) for
  // its OR port. Answers an explanation on failure, empty on success.
  std::string Start() {
    char pattern[] = "/tmp/bh-tor.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "mkdtemp failed";
    net_ = pattern;
    dir_ = net_ + "/auth1";
    mkdir(dir_.c_str(), 0700);
    mkdir((dir_ + "/keys").c_str(), 0700);
    std::ofstream(net_ + "/empty.torrc").flush();
    orAddress_ = ClosedLoopbackPort();
    dirAddress_ = ClosedLoopbackPort();
    const std::string orPort = std::to_string(PackedPort(orAddress_));
    const std::string dirPort = std::to_string(PackedPort(dirAddress_));
    if (Run("printf '\\n' | timeout 60 tor-gencert --create-identity-key --passphrase-fd 0 -m 12 -a 127.0.0.1:" +
            dirPort + " -i " + dir_ + "/keys/authority_identity_key -s " + dir_ + "/keys/authority_signing_key -c " +
            dir_ + "/keys/authority_certificate >" + net_ + "/gencert.log 2>&1") != 0)
      return "tor-gencert failed";
    if (Run("timeout 60 tor -f " + net_ + "/empty.torrc --defaults-torrc " + net_ +
            "/empty.torrc --list-fingerprint --DataDirectory " + dir_ +
            " --Nickname auth1 --ORPort 127.0.0.1:" + orPort +
            " --Address 127.0.0.1 --SocksPort 0 --Log 'err stderr' >" + net_ + "/keys.log 2>&1") != 0)
      return "tor --list-fingerprint failed";
    std::string v3ident;
    {
      std::istringstream certificate(ReadFile(dir_ + "/keys/authority_certificate"));
      std::string line;
      while (std::getline(certificate, line))
        if (line.rfind("fingerprint ", 0) == 0) v3ident = line.substr(12);
    }
    {
      std::istringstream fingerprint(ReadFile(dir_ + "/fingerprint"));
      std::string nick, group;
      fingerprint >> nick;
      while (fingerprint >> group) rsaFingerprint_ += group;
    }
    const std::string ntorFile = ReadFile(dir_ + "/keys/secret_onion_key_ntor");
    if (v3ident.empty() || rsaFingerprint_.size() != 40 || ntorFile.size() != 96) return "keys not found";
    // The tagged key file: a 32-byte header, the secret, the public key.
    ntorOnionKey_ = ntorFile.substr(64, 32);
    idHash_ = HexDecode(rsaFingerprint_);
    std::ofstream(dir_ + "/torrc")
        << "TestingTorNetwork 1\nAssumeReachable 1\nDataDirectory " << dir_ << "\nNickname auth1\nPidFile " << dir_
        << "/pid\nLog notice file " << dir_ << "/notice.log\nSafeLogging 0\nShutdownWaitLength 0\nNumCPUs 1\n"
        << "__OwningControllerProcess " << getpid() << "\nSocksPort 0\nAddress 127.0.0.1\nORPort 127.0.0.1:"
        << orPort << "\nDirPort 127.0.0.1:" << dirPort
        << "\nContactInfo auth1@test.invalid\nAuthoritativeDirectory 1\nV3AuthoritativeDirectory 1\n"
        << "ExitPolicy reject *:*\nDirAuthority auth1 orport=" << orPort << " v3ident=" << v3ident
        << " 127.0.0.1:" << dirPort << " " << rsaFingerprint_ << "\n";
    FILE* started = popen(("tor -f " + dir_ + "/torrc --defaults-torrc " + net_ + "/empty.torrc >" + net_ +
                           "/stdout.log 2>&1 </dev/null & echo $!")
                              .c_str(),
                          "r");
    if (started == nullptr) return "could not start tor";
    if (fscanf(started, "%d", &pid_) != 1) pid_ = 0;
    pclose(started);
    if (pid_ <= 0) return "could not start tor";
    for (int i = 0; i < 300; ++i) {
      if (ConnectBlocking(orAddress_)) return {};
      usleep(50000);
    }
    return "tor's OR port did not open:\n" + ReadFile(dir_ + "/notice.log");
  }

  // Stops our tor only: the recorded pid, if it still runs from our folder.
  void Stop() {
    if (pid_ > 0 && ReadFile("/proc/" + std::to_string(pid_) + "/cmdline").find(net_) != std::string::npos) {
      kill(pid_, SIGTERM);
      for (int i = 0; i < 100 && kill(pid_, 0) == 0; ++i) usleep(100000);
      if (kill(pid_, 0) == 0) kill(pid_, SIGKILL);
    }
    pid_ = 0;
    if (!net_.empty()) Run("rm -rf '" + net_ + "'");
    net_.clear();
  }

  std::string NoticeLog() const { return ReadFile(dir_ + "/notice.log"); }

  const PackedAddress& OrAddress() const { return orAddress_; }
  const PackedAddress& DirAddress() const { return dirAddress_; }
  const std::string& IdHash() const { return idHash_; }
  const std::string& NtorOnionKey() const { return ntorOnionKey_; }

  static std::string ReadFile(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

 private:
  static int Run(const std::string& command) { return system(command.c_str()); }

  std::string net_;
  std::string dir_;
  PackedAddress orAddress_;
  PackedAddress dirAddress_;
  std::string rsaFingerprint_;
  std::string idHash_;
  std::string ntorOnionKey_;
  int pid_ = 0;
};

}  // namespace bh::test
