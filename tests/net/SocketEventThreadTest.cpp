#include "net/socket/SocketEventThread.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

using test::Fd;

// Logs the calls it hears on the event thread.
class RecordingHandler final : public SocketEventHandler {
 public:
  void OnReadReady() override { Add("read"); }
  void OnWriteReady() override { Add("write"); }
  void OnSocketError(NetErrorCode code) override { Add("error:" + std::to_string(code)); }

  // Waits (at most 10 s) until `count` calls have come; answers the log.
  std::string WaitForCalls(size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
    return JoinedLocked();
  }
  std::string Joined() {
    std::lock_guard lock(mutex_);
    return JoinedLocked();
  }

 private:
  void Add(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    cv_.notify_all();
  }
  std::string JoinedLocked() const {
    std::string all;
    for (const std::string& c : calls_) all += (all.empty() ? "" : " ") + c;
    return all;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
};

struct SocketPair {
  Fd ours;
  Fd peer;
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
      ours = Fd(fds[0]);
      peer = Fd(fds[1]);
    }
  }
};

class SocketEventThreadTest : public ::testing::Test {
 protected:
  SocketEventThreadTest() { SocketEventThread::StopSocketEventThreads(); }
  ~SocketEventThreadTest() override { SocketEventThread::StopSocketEventThreads(); }
};

TEST_F(SocketEventThreadTest, ASocketPastTheLimitStartsASecondThreadAndFreedRoomIsUsedFirst) {
  constexpr size_t kLimit = SocketEventThread::kMaxSocketsPerThread;
  std::vector<SocketPair> pairs(kLimit + 2);
  std::vector<RecordingHandler> handlers(kLimit + 2);
  for (size_t i = 0; i < kLimit; ++i) {
    ASSERT_TRUE(SocketEventThread::AddSocket(pairs[i].ours.Get(), &handlers[i]));
  }
  EXPECT_EQ(SocketEventThread::ThreadCount(), 1u);
  EXPECT_EQ(SocketEventThread::SocketCountOfThread(0), kLimit);
  ASSERT_TRUE(SocketEventThread::AddSocket(pairs[kLimit].ours.Get(), &handlers[kLimit]));
  EXPECT_EQ(SocketEventThread::ThreadCount(), 2u);
  EXPECT_EQ(SocketEventThread::ThreadIndexOf(pairs[kLimit].ours.Get()), 1);
  EXPECT_EQ(SocketEventThread::ThreadIndexOf(pairs[0].ours.Get()), 0);
  // Both threads deliver: every new socket is writable once.
  EXPECT_EQ(handlers[0].WaitForCalls(1), "write");
  EXPECT_EQ(handlers[kLimit].WaitForCalls(1), "write");

  SocketEventThread::RemoveSocket(pairs[5].ours.Get());
  EXPECT_EQ(SocketEventThread::ThreadIndexOf(pairs[5].ours.Get()), -1);
  EXPECT_EQ(SocketEventThread::SocketCountOfThread(0), kLimit - 1);
  ASSERT_TRUE(SocketEventThread::AddSocket(pairs[kLimit + 1].ours.Get(), &handlers[kLimit + 1]));
  EXPECT_EQ(SocketEventThread::ThreadIndexOf(pairs[kLimit + 1].ours.Get()), 0);
  EXPECT_EQ(SocketEventThread::ThreadCount(), 2u);

  EXPECT_TRUE(SocketEventThread::SocketsBusyCheck());
  for (auto& pair : pairs) SocketEventThread::RemoveSocket(pair.ours.Get());
  EXPECT_FALSE(SocketEventThread::SocketsBusyCheck());
  // Threads stay until shutdown, idle.
  EXPECT_EQ(SocketEventThread::ThreadCount(), 2u);
  SocketEventThread::StopSocketEventThreads();
  EXPECT_EQ(SocketEventThread::ThreadCount(), 0u);
  EXPECT_FALSE(SocketEventThread::SocketsBusyCheck());
}

TEST_F(SocketEventThreadTest, ABatchFillsEachThreadInTurnAndAFailedEntryLeavesItsSlotToTheNext) {
  constexpr size_t kLimit = SocketEventThread::kMaxSocketsPerThread;
  constexpr size_t kCount = 2 * kLimit + 8;
  std::vector<SocketPair> pairs(kCount);
  std::vector<RecordingHandler> handlers(kCount + 1);
  std::vector<int> handles;
  std::vector<SocketEventHandler*> handlerList;
  for (size_t i = 0; i < kCount; ++i) {
    handles.push_back(pairs[i].ours.Get());
    handlerList.push_back(&handlers[i]);
  }
  // epoll cannot watch a plain file: that one entry fails.
  Fd file(memfd_create("not-a-socket", MFD_CLOEXEC));
  ASSERT_TRUE(file);
  handles.insert(handles.begin() + 3, file.Get());
  handlerList.insert(handlerList.begin() + 3, &handlers[kCount]);
  std::unique_ptr<bool[]> added(new bool[handles.size()]);
  SocketEventThread::AddSockets(handles.data(), handlerList.data(), handles.size(), added.get());

  for (size_t i = 0; i < handles.size(); ++i) EXPECT_EQ(added[i], i != 3) << i;
  EXPECT_EQ(handlers[kCount].Joined(), "error:10050");
  EXPECT_EQ(SocketEventThread::ThreadIndexOf(file.Get()), -1);
  EXPECT_EQ(SocketEventThread::ThreadCount(), 3u);
  EXPECT_EQ(SocketEventThread::SocketCountOfThread(0), kLimit);
  EXPECT_EQ(SocketEventThread::SocketCountOfThread(1), kLimit);
  EXPECT_EQ(SocketEventThread::SocketCountOfThread(2), kCount - 2 * kLimit);
  // Every registered socket hears its events: each is writable once.
  for (size_t i : {size_t{0}, kLimit, kCount - 1}) EXPECT_EQ(handlers[i].WaitForCalls(1), "write") << i;
  for (auto& pair : pairs) SocketEventThread::RemoveSocket(pair.ours.Get());
  EXPECT_FALSE(SocketEventThread::SocketsBusyCheck());
}

TEST_F(SocketEventThreadTest, StopWithSocketsStillRegisteredForgetsThem) {
  SocketPair pair;
  RecordingHandler handler;
  ASSERT_TRUE(SocketEventThread::AddSocket(pair.ours.Get(), &handler));
  EXPECT_TRUE(SocketEventThread::SocketsBusyCheck());
  SocketEventThread::StopSocketEventThreads();
  EXPECT_FALSE(SocketEventThread::SocketsBusyCheck());
  EXPECT_EQ(SocketEventThread::ThreadIndexOf(pair.ours.Get()), -1);
  SocketEventThread::RemoveSocket(pair.ours.Get());  // does nothing
  EXPECT_TRUE(test::IsOpenDescriptor(pair.ours.Get()));
}

TEST_F(SocketEventThreadTest, RemovingAnUnregisteredHandleDoesNothing) {
  SocketPair pair;
  SocketEventThread::RemoveSocket(pair.ours.Get());
  SocketEventThread::RemoveSocket(-1);
  SocketEventThread::EnableRead(pair.ours.Get());
  EXPECT_EQ(SocketEventThread::ThreadCount(), 0u);
  EXPECT_TRUE(test::IsOpenDescriptor(pair.ours.Get()));
}

TEST_F(SocketEventThreadTest, AFailedRegistrationReportsNetworkDownAndLeavesTheDescriptorToItsOwner) {
  // epoll cannot watch a plain file.
  Fd file(memfd_create("not-a-socket", MFD_CLOEXEC));
  ASSERT_TRUE(file);
  RecordingHandler handler;
  EXPECT_FALSE(SocketEventThread::AddSocket(file.Get(), &handler));
  EXPECT_EQ(handler.Joined(), "error:10050");
  EXPECT_EQ(SocketEventThread::ThreadIndexOf(file.Get()), -1);
  EXPECT_TRUE(test::IsOpenDescriptor(file.Get()));
  EXPECT_FALSE(SocketEventThread::SocketsBusyCheck());
}

TEST_F(SocketEventThreadTest, EventsAreDisabledWhenReportedAndEnabledByTheOperationThatConsumesThem) {
  SocketPair pair;
  RecordingHandler handler;
  ASSERT_TRUE(SocketEventThread::AddSocket(pair.ours.Get(), &handler));
  EXPECT_EQ(handler.WaitForCalls(1), "write");

  ASSERT_TRUE(test::WriteAll(pair.peer.Get(), "one"));
  EXPECT_EQ(handler.WaitForCalls(2), "write read");
  // More data while read is disabled reports nothing; reading enables it.
  ASSERT_TRUE(test::WriteAll(pair.peer.Get(), "two"));
  char buffer[16];
  EXPECT_EQ(recv(pair.ours.Get(), buffer, sizeof buffer, 0), 6);
  ASSERT_TRUE(test::WriteAll(pair.peer.Get(), "three"));
  SocketEventThread::EnableRead(pair.ours.Get());
  EXPECT_EQ(handler.WaitForCalls(3), "write read read");

  // Fill the peer's buffer until a send would block, enable write, drain:
  // the write event comes once.
  const std::string chunk(65536, 'x');
  for (int i = 0; i < 1000 && send(pair.ours.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0; ++i) {
  }
  SocketEventThread::EnableWrite(pair.ours.Get());
  char sink[65536];
  for (int i = 0; i < 1000 && recv(pair.peer.Get(), sink, sizeof sink, 0) > 0; ++i) {
  }
  EXPECT_EQ(handler.WaitForCalls(4), "write read read write");

  // The peer's close is reported once, as readable, even with read disabled.
  pair.peer.Reset();
  EXPECT_EQ(handler.WaitForCalls(5), "write read read write read");
  SocketEventThread::RemoveSocket(pair.ours.Get());
  EXPECT_EQ(handler.Joined(), "write read read write read");
}

// A connected stream is watched edge-triggered. Data that came while read
// was disabled is reported once read is enabled, even by a receive that
// says it emptied the socket (the data came after it).
TEST_F(SocketEventThreadTest, DataThatCameWhileReadWasDisabledIsReportedWhenAReceiveEnablesIt) {
  SocketPair pair;
  RecordingHandler handler;
  ASSERT_TRUE(SocketEventThread::AddSocket(pair.ours.Get(), &handler));
  EXPECT_EQ(handler.WaitForCalls(1), "write");
  ASSERT_TRUE(test::WriteAll(pair.peer.Get(), "one"));
  EXPECT_EQ(handler.WaitForCalls(2), "write read");
  char buffer[16];
  EXPECT_EQ(recv(pair.ours.Get(), buffer, sizeof buffer, 0), 3);
  ASSERT_TRUE(test::WriteAll(pair.peer.Get(), "two"));
  SocketEventThread::EnableRead(pair.ours.Get(), ReceiveLeft::Nothing);
  EXPECT_EQ(handler.WaitForCalls(3), "write read read");
  // Enabled and emptied: the next bytes are an edge of their own.
  EXPECT_EQ(recv(pair.ours.Get(), buffer, sizeof buffer, 0), 3);
  SocketEventThread::EnableRead(pair.ours.Get(), ReceiveLeft::Nothing);
  ASSERT_TRUE(test::WriteAll(pair.peer.Get(), "three"));
  EXPECT_EQ(handler.WaitForCalls(4), "write read read read");
  SocketEventThread::RemoveSocket(pair.ours.Get());
  EXPECT_EQ(handler.Joined(), "write read read read");
}

TEST_F(SocketEventThreadTest, APeersCloseTogetherWithRoomToWriteIsReportedAsTheEndOnly) {
  SocketPair pair;
  RecordingHandler handler;
  ASSERT_TRUE(SocketEventThread::AddSocket(pair.ours.Get(), &handler));
  EXPECT_EQ(handler.WaitForCalls(1), "write");
  const std::string chunk(65536, 'x');
  for (int i = 0; i < 1000 && send(pair.ours.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0; ++i) {
  }
  SocketEventThread::EnableWrite(pair.ours.Get());
  // The peer goes without reading: room to write and the end (a reset, as
  // data was left unread) come at once, and only the end is reported.
  pair.peer.Reset();
  EXPECT_EQ(handler.WaitForCalls(2), "write error:10054");
  SocketEventThread::RemoveSocket(pair.ours.Get());
  EXPECT_EQ(handler.Joined(), "write error:10054");
}

TEST_F(SocketEventThreadTest, NoHandlerRunsOnceRemoveSocketHasReturned) {
  for (int round = 0; round < 20; ++round) {
    SocketPair pair;
    std::atomic<bool> removed{false};
    std::atomic<bool> ranAfterRemoval{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> release{false};

    class BlockingHandler final : public SocketEventHandler {
     public:
      std::function<void()> onEvent;
      void OnReadReady() override { onEvent(); }
      void OnWriteReady() override { onEvent(); }
      void OnSocketError(NetErrorCode) override { onEvent(); }
    } handler;
    handler.onEvent = [&] {
      if (removed) ranAfterRemoval = true;
      inside = true;
      // Held here until the main thread is on its way into RemoveSocket.
      for (int i = 0; i < 10'000'000 && !release; ++i) std::this_thread::yield();
      finished = true;
    };
    ASSERT_TRUE(SocketEventThread::AddSocket(pair.ours.Get(), &handler));
    for (int i = 0; i < 10'000'000 && !inside; ++i) std::this_thread::yield();
    ASSERT_TRUE(inside);
    std::thread releaser([&] {
      for (int i = 0; i < 100; ++i) std::this_thread::yield();
      release = true;
    });
    SocketEventThread::RemoveSocket(pair.ours.Get());
    removed = true;
    EXPECT_TRUE(finished) << "RemoveSocket returned while the handler ran";
    releaser.join();
    // Events that would have come: data and the peer's close.
    test::WriteAll(pair.peer.Get(), "late");
    pair.peer.Reset();
    EXPECT_FALSE(ranAfterRemoval);
  }
  // The handlers above are gone; a fresh registration on the same thread
  // still works, which needs the thread to have left every old dispatch.
  SocketPair pair;
  RecordingHandler handler;
  ASSERT_TRUE(SocketEventThread::AddSocket(pair.ours.Get(), &handler));
  EXPECT_EQ(handler.WaitForCalls(1), "write");
  SocketEventThread::RemoveSocket(pair.ours.Get());
}

// A removed descriptor's number and its thread's slot come back for the
// next socket: what happens on the new socket reaches only the new handler.
TEST_F(SocketEventThreadTest, AReusedDescriptorReportsToItsNewHandlerOnly) {
  RecordingHandler first;
  int number = -1;
  {
    SocketPair pair;
    number = pair.ours.Get();
    ASSERT_TRUE(SocketEventThread::AddSocket(number, &first));
    EXPECT_EQ(first.WaitForCalls(1), "write");
    ASSERT_TRUE(test::WriteAll(pair.peer.Get(), "old"));
    EXPECT_EQ(first.WaitForCalls(2), "write read");
    SocketEventThread::RemoveSocket(number);
  }
  SocketPair pair;
  // Descriptors are handed out lowest first.
  ASSERT_EQ(pair.ours.Get(), number);
  RecordingHandler second;
  ASSERT_TRUE(SocketEventThread::AddSocket(pair.ours.Get(), &second));
  EXPECT_EQ(SocketEventThread::SocketCountOfThread(0), 1u);
  EXPECT_EQ(second.WaitForCalls(1), "write");
  ASSERT_TRUE(test::WriteAll(pair.peer.Get(), "new"));
  EXPECT_EQ(second.WaitForCalls(2), "write read");
  pair.peer.Reset();
  SocketEventThread::EnableRead(pair.ours.Get());
  // The close may be reported once or twice, depending on whether its edge
  // comes before or after read is enabled again; either way it goes to the
  // new handler.
  EXPECT_EQ(second.WaitForCalls(3).rfind("write read read", 0), 0u) << second.Joined();
  SocketEventThread::RemoveSocket(pair.ours.Get());
  EXPECT_EQ(first.Joined(), "write read");
}

TEST_F(SocketEventThreadTest, AResetConnectionReportsItsErrorOnce) {
  test::PlainListener listener;
  Fd client = test::ConnectBlocking(listener.address);
  ASSERT_TRUE(client);
  Fd server = listener.Accept();
  ASSERT_TRUE(server);
  RecordingHandler handler;
  ASSERT_TRUE(SocketEventThread::AddSocket(client.Get(), &handler));
  EXPECT_EQ(handler.WaitForCalls(1), "write");
  // An abortive close sends a reset.
  linger hard{1, 0};
  setsockopt(server.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  server.Reset();
  EXPECT_EQ(handler.WaitForCalls(2), "write error:10054");
  SocketEventThread::EnableRead(client.Get());
  // Enabled again after the error (as a receive would), the dead connection
  // reports its end once more, as readable (the error itself was consumed),
  // and rests until something enables it again.
  EXPECT_EQ(handler.WaitForCalls(3), "write error:10054 read");
  SocketEventThread::RemoveSocket(client.Get());
}

}  // namespace
}  // namespace bh
