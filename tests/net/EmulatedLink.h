#pragma once
// A lossy, delayed, reordering link between two network namespaces, made in
// user space for kernels without the network emulator (sch_netem): what
// `tc qdisc add dev D root netem delay ... loss ... reorder ...` on both ends
// of a veth pair gives, for the tests and the benches alike.
//
// TunNamespaces makes two fresh network namespaces, the client side and the
// server side, each with a tun device holding one address of a /24, and
// keeps a descriptor of each. EmulatedWire is the cable: a thread of its own
// reads each packet from one tun device and writes it to the other after the
// impairment's delay and jitter, or at once when it reorders, unless it
// drops it.
//
// Threads: TunNamespaces' calls move the calling thread between namespaces
// (setns works on the calling thread only) and are made from one thread at a
// time; a socket keeps the namespace it was made in, so one made between
// Enter...() and Leave() serves any thread. EmulatedWire's Read() may be
// called from any thread while it runs; Start() and Stop() from its owner.
// The namespaces and their devices go away when TunNamespaces is destroyed
// and the last socket made in them is closed; the wire must be stopped
// first (its destructor stops it).
//
// Needs root (CAP_SYS_ADMIN for the namespaces, CAP_NET_ADMIN for the
// devices) and /dev/net/tun; Make() says what failed otherwise.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/Fd.h"

namespace bh::test {

// What the wire does to each packet, in each direction on its own, in the
// terms of netem's options.
struct LinkImpairment {
  uint32_t delayUs = 0;    // "delay D"
  uint32_t jitterUs = 0;   // "delay D J": uniform in [D - J, D + J]; it reorders too
  double lossPercent = 0;  // "loss P%", independent draws
  // "reorder P% C%": P% of the packets go out at once, ahead of those
  // still delayed; each decision repeats the last with C% chance.
  double reorderPercent = 0;
  double reorderCorrelationPercent = 0;
  size_t limitPackets = 1000;  // "limit N": a packet that finds N waiting is dropped
  uint64_t seed = 1;           // the same drops and reorders for the same traffic
};

class TunNamespaces {
 public:
  // Makes both namespaces from the calling thread, which ends where it
  // began. The addresses are dotted IPv4 text, taken as /24. Empty on
  // success, else what failed.
  std::string Make(const char* clientAddress, const char* serverAddress);

  void EnterClientSide() const { Enter(ns_[0]); }
  void EnterServerSide() const { Enter(ns_[1]); }
  void Leave() const { Enter(original_); }
  int ClientTun() const { return tun_[0].Get(); }
  int ServerTun() const { return tun_[1].Get(); }

  static constexpr const char* kDeviceName = "bhwire0";
  static constexpr int kMtu = 1500;

 private:
  // Aborts when the thread cannot move: nothing after it would run where it
  // should.
  static void Enter(const Fd& ns);

  Fd original_;
  Fd ns_[2];
  Fd tun_[2];
};

class EmulatedWire {
 public:
  struct Counts {
    uint64_t passed = 0;
    uint64_t dropped = 0;     // at random, or refused by the far device
    uint64_t overflowed = 0;  // found the queue at its limit (or too long a packet)
    uint64_t reordered = 0;   // handed on after one that arrived later
    uint64_t lateNsSum = 0;   // how late past their due time the passed ones went

    Counts operator-(const Counts& earlier) const;
    Counts operator+(const Counts& more) const;
  };

  EmulatedWire(int clientTun, int serverTun, const LinkImpairment& impairment);
  ~EmulatedWire() { Stop(); }
  EmulatedWire(const EmulatedWire&) = delete;
  EmulatedWire& operator=(const EmulatedWire&) = delete;

  // Empty on success, else what failed.
  std::string Start();
  void Stop();
  // Both directions together.
  Counts Read() const;

 private:
  static constexpr size_t kSlotBytes = 2048;

  // Packets waiting for their due time: a min-heap on (due, arrival) over a
  // fixed pool of slots, so a packet costs no allocation and ties keep
  // their order.
  struct Waiting {
    uint64_t due = 0;
    uint64_t arrival = 0;
    uint32_t slot = 0;
    uint32_t length = 0;
  };
  struct Queue {
    std::vector<char> bytes;
    std::vector<uint32_t> freeSlots;
    std::vector<Waiting> heap;
    uint64_t arrivals = 0;
    uint64_t lastArrivalOut = 0;  // the latest arrival handed on so far
    bool lastAtOnce = false;      // the last reorder decision
  };

  // The heap's order: the earliest due first; among equals, the earliest
  // to arrive.
  static bool Later(const Waiting& a, const Waiting& b);
  void Loop();
  // Takes what the device `from` has (bounded) into its queue.
  void Take(int from, std::vector<char>& buffer, uint64_t now);
  // Writes what is due from the queue of `from` to the other device.
  void Deliver(int from, uint64_t now);

  int tun_[2];
  LinkImpairment impairment_;
  Fd wake_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  Queue queues_[2];
  // The wire thread's own draws.
  std::mt19937_64 random_;
  std::atomic<uint64_t> passed_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> overflowed_{0};
  std::atomic<uint64_t> reordered_{0};
  std::atomic<uint64_t> lateNs_{0};
};

}  // namespace bh::test
