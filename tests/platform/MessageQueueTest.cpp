#include "platform/MessageQueue.h"

#include <csignal>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/ModalLoop.h"
#include "platform/TerminationSignals.h"

namespace bh::platform {
namespace {

using test::ScopedManualClock;

struct Recorder {
  std::vector<Message> seen;
  static intptr_t Proc(void* context, const Message& m) {
    static_cast<Recorder*>(context)->seen.push_back(m);
    return 7;
  }
};

class MessageQueueTest : public ::testing::Test {
 protected:
  ScopedManualClock clock;
  MessageQueue queue;
  Recorder recorder;
  WindowHandle window = queue.CreateWindow(&Recorder::Proc, &recorder);
};

TEST_F(MessageQueueTest, PostedMessagesComeBeforeQuitAndQuitBeforeTimers) {
  queue.SetTimer(window, 4, 30);
  clock->AdvanceMilliseconds(30);
  queue.PostQuit(3);
  queue.Post(Message{window, kMsgUser, 1, 2});
  Message m;
  ASSERT_TRUE(queue.Get(m));
  EXPECT_EQ(m.id, uint32_t(kMsgUser));
  EXPECT_EQ(queue.Dispatch(m), 7);
  EXPECT_FALSE(queue.Get(m));
  EXPECT_EQ(m.id, uint32_t(kMsgQuit));
  EXPECT_EQ(m.wParam, 3u);
  ASSERT_TRUE(queue.Get(m));  // the quit message is handed out once
  EXPECT_EQ(m.id, uint32_t(kMsgTimer));
  EXPECT_EQ(m.wParam, 4u);
  EXPECT_EQ(m.window, window);
}

TEST_F(MessageQueueTest, AWindowTimerFiresOncePerPeriodEvenWhenLate) {
  queue.SetTimer(window, 1, 30);
  EXPECT_FALSE(queue.Peek(nullptr, PeekMode::Keep));
  clock->AdvanceMilliseconds(29);
  EXPECT_FALSE(queue.Peek(nullptr, PeekMode::Keep));
  clock->AdvanceMilliseconds(1);
  Message m;
  ASSERT_TRUE(queue.Peek(&m, PeekMode::Keep));
  ASSERT_TRUE(queue.Peek(&m, PeekMode::Remove));
  EXPECT_EQ(m.id, uint32_t(kMsgTimer));
  EXPECT_FALSE(queue.Peek(nullptr, PeekMode::Keep));
  clock->AdvanceMilliseconds(300);  // ten periods late: one message
  EXPECT_TRUE(queue.Peek(nullptr, PeekMode::Remove));
  EXPECT_FALSE(queue.Peek(nullptr, PeekMode::Keep));
  EXPECT_TRUE(queue.KillTimer(window, 1));
  EXPECT_FALSE(queue.KillTimer(window, 1));
  clock->AdvanceMilliseconds(300);
  EXPECT_FALSE(queue.Peek(nullptr, PeekMode::Keep));
}

TEST_F(MessageQueueTest, IdleHooksRunOnceBeforeTheWaitAndAPostFromAnotherThreadWakesIt) {
  int idleRuns = 0;
  queue.AddIdleHook([&] {
    if (idleRuns++ == 0) std::thread([&] { queue.Post(Message{window, kMsgUser + 1, 0, 0}); }).detach();
  });
  Message m;
  ASSERT_TRUE(queue.Get(m));
  EXPECT_EQ(m.id, uint32_t(kMsgUser + 1));
  EXPECT_GE(idleRuns, 1);
}

TEST_F(MessageQueueTest, TheWaitEndsWhenTheClockReachesTheNextTimer) {
  queue.SetTimer(window, 2, 1000);
  std::thread mover;
  bool started = false;
  queue.AddIdleHook([&] {
    if (started) return;
    started = true;
    mover = std::thread([&] { clock->AdvanceMilliseconds(1000); });
  });
  Message m;
  ASSERT_TRUE(queue.Get(m));
  mover.join();
  EXPECT_EQ(m.id, uint32_t(kMsgTimer));
  EXPECT_EQ(m.wParam, 2u);
}

TEST_F(MessageQueueTest, ADestroyedWindowGetsNothing) {
  queue.SetTimer(window, 1, 10);
  queue.Post(Message{window, kMsgUser, 0, 0});
  queue.DestroyWindow(window);
  clock->AdvanceMilliseconds(10);
  Message m;
  ASSERT_TRUE(queue.Peek(&m, PeekMode::Remove));
  EXPECT_EQ(queue.Dispatch(m), 0);
  EXPECT_TRUE(recorder.seen.empty());
  EXPECT_FALSE(queue.Peek(nullptr, PeekMode::Keep));  // its timer went with it
}

TEST_F(MessageQueueTest, AModalLoopPostsAQuitAgainAndReturns) {
  int dispatched = 0;
  queue.Post(Message{window, kMsgUser, 0, 0});
  queue.PostQuit(5);
  EXPECT_FALSE(RunModalLoop(queue, [&] { return (dispatched = int(recorder.seen.size())) > 5; }));
  EXPECT_EQ(dispatched, 1);
  Message m;
  EXPECT_FALSE(queue.Get(m));
  EXPECT_EQ(m.wParam, 5u);
  queue.Post(Message{window, kMsgUser, 0, 0});
  EXPECT_TRUE(RunModalLoop(queue, [&] { return recorder.seen.size() == 2; }));
}

class FakeDisplay final : public DisplayInput {
 public:
  FakeDisplay() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~FakeDisplay() { close(fd_); }
  int Descriptor() const override { return fd_; }
  bool HasInput() override { return input; }
  bool TakeInput(Message& out) override {
    input = false;
    out = Message{0, kMsgUser + 20, 0, 0};
    return true;
  }
  bool HasPaint() override { return paint; }
  bool TakePaint(Message& out) override {
    paint = false;
    out = Message{0, kMsgPaint, 0, 0};
    return true;
  }
  bool input = false;
  bool paint = false;

 private:
  int fd_;
};

TEST_F(MessageQueueTest, DisplayInputComesAfterPostsAndPaintsComeLast) {
  FakeDisplay display;
  queue.SetDisplayInput(&display);
  display.input = true;
  display.paint = true;
  queue.SetTimer(window, 9, 5);
  clock->AdvanceMilliseconds(5);
  queue.PostQuit(0);
  queue.Post(Message{window, kMsgUser, 0, 0});
  std::vector<uint32_t> order;
  Message m;
  while (queue.Peek(&m, PeekMode::Remove)) order.push_back(m.id);
  EXPECT_EQ(order, (std::vector<uint32_t>{kMsgUser, kMsgUser + 20, kMsgQuit, kMsgTimer, kMsgPaint}));
  queue.SetDisplayInput(nullptr);
}

TEST_F(MessageQueueTest, TerminationSignalsArriveAsAMessage) {
  WatchTerminationSignals(queue, window, kMsgUser + 30);
  std::raise(SIGTERM);
  Message m;
  ASSERT_TRUE(queue.Get(m));
  EXPECT_EQ(m.window, window);
  EXPECT_EQ(m.id, uint32_t(kMsgUser + 30));
  EXPECT_EQ(m.wParam, uintptr_t(SIGTERM));
  std::raise(SIGINT);
  ASSERT_TRUE(queue.Peek(&m, PeekMode::Remove));
  EXPECT_EQ(m.wParam, uintptr_t(SIGINT));
  StopWatchingTerminationSignals(queue);
  struct sigaction action {};
  sigaction(SIGTERM, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  EXPECT_FALSE(queue.Peek(nullptr, PeekMode::Keep));
}

}  // namespace
}  // namespace bh::platform
