#include "base/channel.hpp"

#include <gtest/gtest.h>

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
  EXPECT_EQ(rx.try_receive(), Received<std::string>(Gone{}));
}

TEST(Channel, GoneOnlyWhenEveryCopyOfTheSenderIsDropped) {
  auto [tx, rx] = channel<int>();
  std::optional<Sender<int>> copy(tx);
  Sender<int> assigned = *copy;
  assigned = tx;  // assignment over a live sender must not lose a count
  { Sender<int> dropped = std::move(tx); }
  EXPECT_EQ(rx.try_receive(), Received<int>(Empty{}));
  copy.reset();
  EXPECT_EQ(rx.try_receive(), Received<int>(Empty{}));
  EXPECT_TRUE(assigned.send(7));
  { Sender<int> dropped = std::move(assigned); }
  EXPECT_EQ(rx.try_receive(), Received<int>(7));
  EXPECT_EQ(rx.try_receive(), Received<int>(Gone{}));
}

TEST(Channel, SendAfterTheReceiverIsDroppedIsRefusedAndReleasesWhatWasQueued) {
  auto [tx, rx] = channel<std::shared_ptr<int>>();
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
  for (const auto& [s, i] : got) EXPECT_EQ(i, next[s]++) << "sender " << s;
}

TEST(Channel, ReceiverDroppedWhileSendersRunNeitherBlocksNorFails) {
  auto [tx, rx] = channel<int>();
  std::thread sender([tx = std::move(tx)] {
    int refused = 0;
    for (int i = 0; refused < 100; ++i)
      if (!tx.send(i)) ++refused;
  });
  while (std::holds_alternative<Empty>(rx.try_receive())) std::this_thread::yield();
  { Receiver<int> dropped = std::move(rx); }
  sender.join();
}

}  // namespace
}  // namespace tovik
