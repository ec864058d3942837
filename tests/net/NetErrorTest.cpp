#include "net/NetError.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(NetErrorText, TableTextsEndWithTheLowSixteenBitsOfTheCode) {
  const struct {
    NetErrorCode code;
    const char* text;
  } cases[] = {
      {10061, "Connection refused (10061)"},
      {10053, "Connection reset (10053)"},
      {10054, "Connection reset (10054)"},
      {10036, "Blocking call in progress (10036)"},
      {10037, "Blocking call in progress (10037)"},
      {10035, "Call would block (10035)"},
      {11001, "Host not found (11001)"},
      {0x0100C102u, "Host not found (49410)"},
      {0x0100BE01u, "Network unavailable (48641)"},
      {0x0100C214u, "Proxy auth failed (49684)"},
      {0x0100C222u, "UDP disabled in proxy settings (49698)"},
      {0x0100C312u, "HTTP request body overflow (49938)"},
      {0x0100C40Cu, "Could not find any router services (50188)"},
      {0x0100C506u, "Operation failed on router (50438)"},
      {0x0100C601u, "Could not access shell (50689)"},
      {0x0100C701u, "Max hops exceeded (50945)"},
  };
  for (const auto& c : cases) EXPECT_EQ(NetErrorText(c.code), c.text) << c.code;
}

TEST(NetErrorText, CodesWithoutATextUseTheSystemText) {
  // An own code past the last of its family, and index 0.
  for (NetErrorCode code : {0x0100BE02u, 0x0100C000u, 0x0100C223u}) {
    const std::string expected = std::string(strerror(static_cast<int>(code))) + " (" +
                                 std::to_string(code & 0xFFFFu) + ")";
    EXPECT_EQ(NetErrorText(code), expected);
    EXPECT_EQ(BuiltinNetErrorText(code), "");
  }
  // An errno without a Winsock counterpart keeps its own number and text.
  EXPECT_EQ(NetErrorFromErrno(EPROTO), NetErrorCode(EPROTO));
  EXPECT_EQ(NetErrorText(NetErrorFromErrno(EPROTO)), std::string(strerror(EPROTO)) + " (" + std::to_string(EPROTO) + ")");
}

TEST(NetErrorText, ProvidersComeBeforeTheTableInTheOrderAdded) {
  // Providers stay for the process (added once, also when the test repeats);
  // this test keeps to 10062, which no other test reads.
  static const bool added = [] {
    EXPECT_EQ(NetErrorText(10062), "Loop error (10062)");
    AddNetErrorTextProvider(
        [](NetErrorCode code) { return code == 10062 ? std::string("Nobody home") : std::string(); });
    AddNetErrorTextProvider([](NetErrorCode code) {
      return code == 10062 || code == 0x0100FF01u ? std::string("Second provider") : std::string();
    });
    return true;
  }();
  ASSERT_TRUE(added);
  EXPECT_EQ(NetErrorText(10062), "Nobody home (10062)");
  EXPECT_EQ(BuiltinNetErrorText(10062), "Nobody home");
  EXPECT_EQ(NetErrorText(0x0100FF01u), "Second provider (65281)");
  EXPECT_EQ(NetErrorText(10060), "Timed out (10060)");
}

TEST(NetErrorFromErrno, MapsTheSystemErrorsThatPeersAndCallersCompare) {
  const struct {
    int error;
    NetErrorCode code;
  } cases[] = {
      {0, 0},
      {EAGAIN, 10035},
      {EWOULDBLOCK, 10035},
      {EINPROGRESS, 10036},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {ECONNABORTED, 10053},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049},
      {ENETUNREACH, 10051},
      {EHOSTUNREACH, 10065},
      {EMFILE, 10024},
      {ENFILE, 10024},
      {ENOBUFS, 10055},
      {EAFNOSUPPORT, 10047},
      {ENOTSOCK, 10038},
  };
  for (const auto& c : cases) EXPECT_EQ(NetErrorFromErrno(c.error), c.code) << c.error;
  errno = ECONNREFUSED;
  EXPECT_EQ(LastNetError(), 10061u);
}

}  // namespace
}  // namespace bh
