/*
 * Tests what a receiver sees (an item, Empty or Gone), how long a channel counts as having
 * senders, what becomes of items once the receiver goes, and when the arrival signal fires. Ends
 * are dropped by moving them into a local of an inner block, whose closing brace destroys it.
 * Tests that gather with drain must give up their own sender first, because drain returns only at
 * Gone. The signal tests share one process-wide counter, which their fixture resets.
 */
#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovik {
namespace {

// Takes items until the channel answers Gone, spinning through Empty.
template <class T>
std::vector<T> drain(Receiver<T>& rx) {
  std::vector<T> got;
  for (;;) {
    Received<T> r = rx.try_receive();
    if (T* item = std::get_if<T>(&r)) {
      got.push_back(std::move(*item));
    } else if (std::holds_alternative<Gone>(r)) {
      return got;
    } else {
      // Empty means that a sender still lives, so another item may come; yielding lets the sending
      // threads run.
      std::this_thread::yield();
    }
  }
}

TEST(Channel, EmptyWhileASenderLivesThenItemsInOrderThenGone) {
  auto [tx, rx] = channel<std::string>();
  EXPECT_EQ(rx.try_receive(), Received<std::string>(Empty{}));
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx.send("b"));
  { Sender<std::string> dropped = std::move(tx); }
  // Items sent before the last sender went are all delivered before Gone.
  EXPECT_EQ(rx.try_receive(), Received<std::string>("a"));
  EXPECT_EQ(rx.try_receive(), Received<std::string>("b"));
  EXPECT_EQ(rx.try_receive(), Received<std::string>(Gone{}));
  // Asked twice because Gone must last: a receiver may ask again after the end.
  EXPECT_EQ(rx.try_receive(), Received<std::string>(Gone{}));
}

TEST(Channel, GoneOnlyWhenEveryCopyOfTheSenderIsDropped) {
  auto [tx, rx] = channel<int>();
  // The optional lets the test destroy this copy at a chosen moment, with reset().
  std::optional<Sender<int>> copy(tx);
  Sender<int> assigned = *copy;
  assigned = tx;  // assignment over a live sender must not lose a count
  { Sender<int> dropped = std::move(tx); }
  EXPECT_EQ(rx.try_receive(), Received<int>(Empty{}));
  copy.reset();
  // Only assigned is left alive here, so a count lost in the assignment above would show as Gone
  // instead of Empty.
  EXPECT_EQ(rx.try_receive(), Received<int>(Empty{}));
  EXPECT_TRUE(assigned.send(7));
  { Sender<int> dropped = std::move(assigned); }
  EXPECT_EQ(rx.try_receive(), Received<int>(7));
  EXPECT_EQ(rx.try_receive(), Received<int>(Gone{}));
}

TEST(Channel, SendAfterTheReceiverIsDroppedIsRefusedAndReleasesWhatWasQueued) {
  auto [tx, rx] = channel<std::shared_ptr<int>>();
  // The test's own pointer counts 1, so a higher use_count means that the channel still holds a
  // copy.
  auto queued = std::make_shared<int>(1);
  EXPECT_TRUE(tx.send(queued));
  { Receiver<std::shared_ptr<int>> dropped = std::move(rx); }
  EXPECT_EQ(queued.use_count(), 1);  // released with the receiver, not with the sender

  auto late = std::make_shared<int>(2);
  EXPECT_FALSE(tx.send(late));
  EXPECT_EQ(late.use_count(), 1);
}

TEST(Channel, MovedFromEndsAreInert) {
  auto [tx, rx] = channel<int>();
  Sender<int> tx2 = std::move(tx);
  Receiver<int> rx2 = std::move(rx);
  // The moved-from ends are used on purpose: the sender refuses and the receiver answers Gone,
  // while the channel itself lives on in tx2 and rx2.
  EXPECT_FALSE(tx.send(1));
  EXPECT_EQ(rx.try_receive(), Received<int>(Gone{}));
  EXPECT_TRUE(tx2.send(2));
  EXPECT_EQ(rx2.try_receive(), Received<int>(2));
}

TEST(Channel, ManySendersOnOtherThreadsEachInOrderAndGoneAfterTheLast) {
  constexpr int senders = 8;
  constexpr int items_per_sender = 2000;
  auto [tx, rx] = channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  // Each thread owns a copy of tx that goes when the thread ends, so Gone cannot come before all
  // eight have finished.
  for (int s = 0; s < senders; ++s)
    threads.emplace_back([s, tx] {
      for (int i = 0; i < items_per_sender; ++i) tx.send({s, i});
    });
  { Sender<std::pair<int, int>> dropped = std::move(tx); }

  // Received while the senders are still at work; Gone only after the last
  // item of the last sender.
  const std::vector<std::pair<int, int>> got = drain(rx);
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(got.size(), std::size_t{senders * items_per_sender});
  std::vector<int> next(senders, 0);
  // next[s] is the item due from sender s. Senders may interleave, but each one's items must run
  // 0, 1, 2 up to 1999; with the total of 16000 checked above, none is lost or doubled.
  for (const auto& [s, i] : got) EXPECT_EQ(i, next[s]++) << "sender " << s;
}

TEST(Channel, ReceiverDroppedWhileSendersRunNeitherBlocksNorFails) {
  auto [tx, rx] = channel<int>();
  // The loop is bounded by refusals, not items: it ends after 100 refused sends, which start once
  // the receiver is dropped, so the join below depends on send reporting that.
  std::thread sender([tx = std::move(tx)] {
    int refused = 0;
    for (int i = 0; refused < 100; ++i)
      if (!tx.send(i)) ++refused;
  });
  while (std::holds_alternative<Empty>(rx.try_receive())) std::this_thread::yield();
  { Receiver<int> dropped = std::move(rx); }
  sender.join();
}

// The signal is process-wide: each test counts its calls and clears it.
std::atomic<int> signals{0};
// Sends on worker threads trigger this too, so the counter is atomic and no call is lost.
void count_signal() { signals.fetch_add(1); }

// Zeroes the counter before installing count_signal, and clears the signal afterwards so that it
// does not reach into later tests.
class ArrivalSignal : public ::testing::Test {
 protected:
  ArrivalSignal() {
    signals = 0;
    set_arrival_signal(count_signal);
  }
  ~ArrivalSignal() override { set_arrival_signal(nullptr); }
};

TEST_F(ArrivalSignal, EachItemAndTheLastSendersGoingSignalAfterTheyCanBeTaken) {
  auto [tx, rx] = channel<int>();
  Sender<int> copy = tx;
  EXPECT_EQ(signals, 0);
  ASSERT_TRUE(tx.send(1));
  EXPECT_EQ(signals, 1);
  // Index 0 of the variant is the item; on Empty or Gone std::get throws, which fails the test.
  EXPECT_EQ(std::get<0>(rx.try_receive()), 1);
  ASSERT_TRUE(copy.send(2));
  EXPECT_EQ(signals, 2);
  // A sender that is not the last one changes nothing the receiver sees.
  { Sender<int> gone = std::move(copy); }
  EXPECT_EQ(signals, 2);
  { Sender<int> last = std::move(tx); }
  // Two items and the last sender's going make three, so a receiver that waits for signals also
  // learns of Gone.
  EXPECT_EQ(signals, 3);
  EXPECT_EQ(std::get<0>(rx.try_receive()), 2);
  EXPECT_TRUE(std::holds_alternative<Gone>(rx.try_receive()));
}

TEST_F(ArrivalSignal, NothingSignalsForAReceiverThatIsGoneOrWhenCleared) {
  {
    auto [tx, rx] = channel<std::string>();
    { Receiver<std::string> dropped = std::move(rx); }
    EXPECT_FALSE(tx.send("late"));
  }
  // Neither the refused send nor the last sender's going at the end of the block has counted.
  EXPECT_EQ(signals, 0);
  set_arrival_signal(nullptr);
  auto [tx, rx] = channel<int>();
  ASSERT_TRUE(tx.send(1));
  EXPECT_EQ(signals, 0);
}

TEST_F(ArrivalSignal, WorkersOnOtherThreadsSignalEveryItem) {
  auto [tx, rx] = channel<int>();
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([tx] {
      for (int i = 0; i < 100; ++i) tx.send(i);
    });
  }
  { Sender<int> mine = std::move(tx); }
  for (std::thread& t : workers) t.join();
  // Four workers at 100 items each give 400; the test's own sender went before the joins, so drain
  // can reach Gone.
  EXPECT_EQ(drain(rx).size(), 400u);
  // 400 items and the last sender's going.
  EXPECT_EQ(signals, 401);
}

}  // namespace
}  // namespace tovik
