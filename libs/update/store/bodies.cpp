#include "update/store/bodies.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "platform/spawn.hpp"
#include "platform/system_error.hpp"
#include "update/store/body.hpp"
#include "update/store/bounded.hpp"
#include "update/store/gunzip.hpp"
#include "update/store/partial.hpp"
#include "update/store/store.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

// Compressed blocks read ahead of a body's decoder.
constexpr std::size_t read_ahead_blocks = 3;
// Threads that open and read bodies: most of their time is spent waiting
// for the network, so more of them than cores.
constexpr std::size_t fetch_threads = 16;
// Threads that decode, hash and write bodies, several bodies at once: two
// per core, since each also waits (for its body's bytes, for room among
// the files to sync), and no more than this. On a busy machine fewer would
// leave cores to other programs while the download waits.
constexpr std::size_t most_decode_threads = 16;
// Entries taken up (requested, decoded, written or waiting for a sync)
// past the last one renamed into the store: bounds the files open at once
// and the progress held for the calling thread.
constexpr std::size_t entries_ahead = 64;
// Store files synced at once, and files written and waiting for a sync:
// one sync per small file would otherwise bound the whole download (a
// journal commit or a cache flush each), and a disk finishes many flushes
// at once in about the time of one; with fewer, decoding waits for room
// in the queue of files to sync.
constexpr std::size_t sync_threads = 16;
constexpr std::size_t sync_behind_files = 32;

// The order in which entries are taken up: in entry order, except that
// entries large enough to take longer on their one core than an even share
// of the whole download on every core go first, as many as half the decode
// threads. Left in their place, a large entry near the end would be decoded
// on one core while the others sit idle, after everything before it. An
// entry whose hash an earlier entry has too keeps its place, since it waits
// for that one to reach the store.
struct TakeUp {
  std::vector<std::size_t> order;
  std::size_t early = 0;  // the large entries at the front of `order`
};
TakeUp take_up_order(std::span<const Entry> entries, std::size_t decoders) {
  std::uint64_t total = 0;
  for (const Entry& e : entries) total = saturating_add(total, e.size);
  const std::uint64_t share = total / decoders;
  std::unordered_map<std::string_view, std::size_t> first_of_hash;
  std::vector<std::size_t> large;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool first = first_of_hash.emplace(entries[i].sha256, i).second;
    if (first && entries[i].size >= share && entries[i].size > copy_chunk_bytes) large.push_back(i);
  }
  std::ranges::stable_sort(large,
                           [&](std::size_t a, std::size_t b) { return entries[a].size > entries[b].size; });
  large.resize(std::min(large.size(), decoders / 2));
  std::ranges::sort(large);
  TakeUp t{.order = large, .early = large.size()};
  t.order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!std::ranges::binary_search(large, i)) t.order.push_back(i);
  }
  return t;
}

// A block of bytes whose memory is reused from body to body: allocated
// once and never zero-filled, since every byte used was first written.
using Buffer = std::unique_ptr<std::uint8_t[]>;

// What a fetch thread hands a body's decoder: first an empty piece once
// the body is open, then its bytes and the end; or the error that ended it.
struct Piece {
  Buffer bytes;
  std::size_t size = 0;
  bool end = false;
};
using Block = tovik::Result<Piece>;
using BodyQueue = Bounded<Block>;

// Why an entry on its way stopped when an earlier one failed or the call
// ended; never reported, since the calling thread stops before it.
constexpr const char* gave_up = "the store's download gave up";

// What the calling thread is owed for one entry, gathered by the thread
// that decodes it: its compressed counts, then that it was verified, or
// the error that ended it.
struct Slot {
  std::vector<std::uint64_t> counts;
  bool verified = false;
  std::optional<tovik::Error> error;
};

struct Written {
  std::size_t index;
  PartialFile file;
};

// The whole download, shared by its threads. Fetch threads open and read
// bodies into queues; decode threads take entries in order, several at a
// time, and each decodes, hashes and writes one body into its temporary
// store file; sync threads sync the files written, several at once, and
// rename each once it and every file before it are synced, so renames keep
// the entries' order and none follows a failure. The calling thread only
// reports.
//
// Fetch threads own a reference each and may outlive the call (a body's
// read cannot be interrupted): once `stopped` they touch nothing of the
// caller's, and they end at their next push. Decode and sync threads use
// what the caller keeps alive, and the caller waits for them.
struct Pipeline {
  Pipeline(fs::path root, std::span<const Entry> entries, OpenBody open)
      : entries_root(std::move(root)), entries(entries), open(std::move(open)) {
    slots.resize(entries.size());
  }

  const fs::path entries_root;
  const std::span<const Entry> entries;
  const OpenBody open;

  std::mutex mutex;
  // Each kind of waiter waits on its own signal, so that an entry renamed
  // or a progress count wakes only a thread that can go on: with one signal
  // for all, every such change woke all the fetch and decode threads, which
  // took the lock in turn only to sleep again (a third of the download's
  // context switches, on a busy machine each a wait for a core).
  std::condition_variable changed;      // anything else; the rare changes wake every waiter
  std::condition_variable fetch_room;   // fetch threads, for an entry to take up
  std::condition_variable decode_room;  // decode threads, for an entry to take up
  std::condition_variable reported;     // the calling thread, for what an entry has for it
  std::size_t waiting_for_disk = 0;     // decode threads in wait_for
  std::size_t reporting = 0;            // the entry the calling thread waits on
  bool stopped = false;
  // Nothing is taken up before the decode threads have started: how many
  // did decides how many large entries may go first, since each of those
  // waits for the first entry to make the store's folder.
  bool begun = false;
  TakeUp take;
  // The earliest entry that failed to arrive or to be written: no entry
  // after it is taken up, and those on their way give up.
  std::size_t failed_at = SIZE_MAX;
  // failed_at and stopped as decode threads check them between blocks.
  std::atomic<std::size_t> failed_at_seen{SIZE_MAX};
  std::atomic<bool> halted{false};
  // Positions in take.order of the next entry to open and to decode.
  std::size_t next_fetch = 0;
  std::size_t next_decode = 0;
  std::map<std::size_t, std::shared_ptr<BodyQueue>> bodies;  // taken up and not yet decoded
  std::unordered_map<std::string_view, std::size_t> last_of_hash;
  bool folder_made = false;
  std::vector<Slot> slots;
  std::size_t decode_running = 0;
  std::size_t sync_running = 0;
  std::mutex spare_mutex;
  std::vector<Buffer> spare;  // blocks to reuse, under spare_mutex

  Bounded<Written> syncs{sync_behind_files};
  std::size_t done = 0;                                            // entries renamed into the store, a prefix
  std::map<std::size_t, std::optional<PartialFile>> synced;        // synced, waiting for earlier ones
  std::optional<std::pair<std::size_t, tovik::Error>> disk_error;  // the earliest failing sync or rename

  // The body queue of entry `index`, made by whichever of its fetch and its
  // decode comes first. Under the lock.
  std::shared_ptr<BodyQueue> body_of(std::size_t index) {
    auto& body = bodies[index];
    if (!body) body = std::make_shared<BodyQueue>(read_ahead_blocks);
    return body;
  }

  // Whether the entry at `at` in take-up order is ready to be taken up, or
  // to be passed over since an earlier entry failed. Under the lock.
  bool may_take(std::size_t at) const {
    if (!begun) return false;
    if (at >= take.order.size()) return true;
    const std::size_t index = take.order[at];
    return index > failed_at || at < take.early || index < done + entries_ahead;
  }

  // Wakes every waiter, whatever it waits for. Under the lock.
  void wake_all() {
    changed.notify_all();
    fetch_room.notify_all();
    decode_room.notify_all();
    reported.notify_all();
  }

  Buffer take_buffer() {
    {
      const std::lock_guard lock(spare_mutex);
      if (!spare.empty()) {
        Buffer b = std::move(spare.back());
        spare.pop_back();
        return b;
      }
    }
    return std::make_unique_for_overwrite<std::uint8_t[]>(copy_chunk_bytes);
  }
  void give_back(Buffer b) {
    if (!b) return;
    const std::lock_guard lock(spare_mutex);
    spare.push_back(std::move(b));
  }

  // Entry `index` failed with `e`; an earlier entry's failure wins.
  void fail(std::size_t index, tovik::Error e) {
    const std::lock_guard lock(mutex);
    if (!slots[index].error) slots[index].error = std::move(e);
    if (index < failed_at) {
      failed_at = index;
      failed_at_seen = index;
      for (auto& [at, body] : bodies) {
        if (at > index) body->close();
      }
    }
    wake_all();
  }

  // True once entry `index` need not go on: a failure before it, or the
  // call has ended.
  bool given_up(std::size_t index) const {
    return halted.load(std::memory_order_relaxed) || failed_at_seen.load(std::memory_order_relaxed) < index;
  }

  // Lets the threads take entries up, `decoders` of them decoding.
  void begin(std::size_t decoders) {
    const std::lock_guard lock(mutex);
    take = take_up_order(entries, decoders);
    begun = true;
    wake_all();
  }

  // Ends the call: every thread's next wait ends and nothing new is taken up.
  void stop() {
    const std::lock_guard lock(mutex);
    stopped = true;
    halted = true;
    for (auto& [at, body] : bodies) body->close();
    wake_all();
  }

  void fetch_all() {
    for (;;) {
      std::shared_ptr<BodyQueue> body;
      std::optional<Entry> entry;
      {
        std::unique_lock lock(mutex);
        fetch_room.wait(lock, [&] { return stopped || may_take(next_fetch); });
        if (stopped || next_fetch >= take.order.size()) {
          fetch_room.notify_all();  // the others end too
          return;
        }
        const std::size_t index = take.order[next_fetch++];
        if (index > failed_at) continue;
        body = body_of(index);
        entry = entries[index];
      }
      fetch(*entry, *body);
    }
  }

  // Opens the body of `entry` and reads it, at most its compressed cap,
  // into its queue; stops at a push the decoder no longer wants. Each block
  // is filled before it goes: a read gives what the connection holds at the
  // moment, often a small part of a block, and every block handed over
  // wakes the decoder.
  void fetch(const Entry& entry, BodyQueue& out) {
    auto opened = open(entry);
    if (!opened) {
      out.push(tovik::fail(std::move(opened).error()));
      out.close();
      return;
    }
    ByteReader body = std::move(*opened);
    if (!out.push(Piece{})) return;
    std::uint64_t cap = compressed_cap(entry);
    for (;;) {
      Piece piece{.bytes = take_buffer()};
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(copy_chunk_bytes, cap));
      bool ended = want == 0;
      std::optional<tovik::Error> failed;
      while (piece.size < want) {
        auto got = body(std::span(piece.bytes.get() + piece.size, want - piece.size));
        if (!got) {
          failed = std::move(got).error();
          break;
        }
        if (*got == 0) {
          ended = true;
          break;
        }
        piece.size += std::min(*got, want - piece.size);
      }
      cap -= piece.size;
      // The bytes before an end or a failure go first, as they came.
      if (piece.size > 0 && (ended || failed)) {
        if (!out.push(std::move(piece))) {
          out.close();
          return;
        }
        piece = Piece{.bytes = take_buffer()};
      }
      if (failed) {
        give_back(std::move(piece.bytes));
        out.push(tovik::fail(std::move(*failed)));
        out.close();
        return;
      }
      piece.end = ended;
      // The end carries no bytes: its block goes back rather than sit in the
      // queue, so a small body holds one block on its way, not two.
      if (ended && piece.size == 0) give_back(std::move(piece.bytes));
      if (!out.push(std::move(piece)) || ended) {
        out.close();
        return;
      }
    }
  }

  void decode_all() {
    std::vector<std::uint8_t> decoded(copy_chunk_bytes);
    for (;;) {
      std::size_t index = 0;
      std::shared_ptr<BodyQueue> body;
      std::optional<std::size_t> same_hash;
      {
        std::unique_lock lock(mutex);
        decode_room.wait(lock, [&] { return stopped || may_take(next_decode); });
        if (stopped || next_decode >= take.order.size()) {
          decode_room.notify_all();  // the others end too
          return;
        }
        index = take.order[next_decode++];
        if (index > failed_at) continue;
        body = body_of(index);
        const std::string_view hash = entries[index].sha256;
        if (auto seen = last_of_hash.find(hash); seen != last_of_hash.end()) same_hash = seen->second;
        last_of_hash[hash] = index;
      }
      auto status = decode(index, *body, same_hash, decoded);
      body->close();
      {
        const std::lock_guard lock(mutex);
        bodies.erase(index);
      }
      // Blocks left in the queue go back for reuse.
      while (std::optional<Block> left = body->pop()) {
        if (*left) give_back(std::move((*left)->bytes));
      }
      // The error of an entry given up is recorded too, but never reported:
      // the calling thread stops at the earlier failure.
      if (!status) fail(index, std::move(status).error());
    }
  }

  // Waits under the lock until `ready` or entry `index` is given up.
  template <class Ready>
  tovik::Status wait_for(std::size_t index, Ready ready) {
    std::unique_lock lock(mutex);
    ++waiting_for_disk;
    changed.wait(lock, [&] { return stopped || failed_at < index || ready(); });
    --waiting_for_disk;
    if (stopped || failed_at < index) return tovik::fail(gave_up);
    return {};
  }

  // One entry on a decode thread: decoded, hashed, written to its
  // temporary and handed to the syncs.
  tovik::Status decode(std::size_t index, BodyQueue& body, std::optional<std::size_t> same_hash,
                       std::vector<std::uint8_t>& decoded) {
    const Entry& entry = entries[index];
    {
      std::optional<Block> first = body.pop();
      if (!first) return tovik::fail("the body's reader stopped");
      if (!*first) return tovik::fail(std::move(*first).error());
    }
    // The folder is made once the first body is open, so a refused first
    // request leaves the disk as it was; later entries wait for it.
    if (index == 0) {
      std::error_code ec;
      fs::create_directories(entries_root / store_folder, ec);
      if (ec) return tovik::fail(tovik::platform::system_error(ec));
      const std::lock_guard lock(mutex);
      folder_made = true;
      changed.notify_all();
    } else {
      TRY_VOID(wait_for(index, [&] { return folder_made; }));
    }
    // The same hash twice must not share a temporary while the first is
    // still on its way to the disk.
    if (same_hash) TRY_VOID(wait_for(index, [&] { return done > *same_hash; }));
    PartialFile file = TRY(PartialFile::create(stored(entries_root, entry.sha256)));

    Buffer block;
    std::size_t at = 0;
    std::size_t size = 0;
    bool ended = false;
    const ByteReader source = [&](std::span<std::uint8_t> out) -> tovik::Result<std::size_t> {
      if (ended || out.empty()) return 0;
      while (at == size) {
        give_back(std::move(block));
        std::optional<Block> next = body.pop();
        if (!next) return tovik::fail("the body's reader stopped");
        if (!*next) return tovik::fail(std::move(*next).error());
        if ((*next)->end) {
          give_back(std::move((*next)->bytes));
          ended = true;
          return 0;
        }
        block = std::move((*next)->bytes);
        size = (*next)->size;
        at = 0;
      }
      const std::size_t n = std::min(out.size(), size - at);
      std::copy_n(block.get() + at, n, out.data());
      at += n;
      return n;
    };
    Counted counted{source, compressed_cap(entry), [this, index](std::uint64_t count) {
                      const std::lock_guard lock(mutex);
                      slots[index].counts.push_back(count);
                      if (index == reporting) reported.notify_one();
                    }};
    Gunzip gunzip([&counted](std::span<std::uint8_t> buffer) { return counted.read(buffer); });
    // At most size + 1 decoded bytes are asked for: one more than the entry
    // allows is enough to know the body is too long.
    const std::uint64_t cap = saturating_add(entry.size, 1);
    tovik::Sha256 hash;
    std::uint64_t total = 0;
    tovik::Status status;
    while (total < cap) {
      if (given_up(index)) {
        status = tovik::fail(gave_up);
        break;
      }
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(decoded.size(), cap - total));
      auto n = gunzip.read(std::span(decoded).first(want));
      if (!n) {
        status = tovik::fail(std::move(n).error());
        break;
      }
      if (*n == 0) break;
      total += *n;
      if (total > entry.size) {
        status = tovik::fail("{} is longer than its manifest says", entry.path);
        break;
      }
      const std::span<const std::uint8_t> chunk(decoded.data(), *n);
      hash.update(chunk);
      if (auto written = file.write(chunk); !written) {
        status = tovik::fail(std::move(written).error());
        break;
      }
    }
    give_back(std::move(block));
    TRY_VOID(std::move(status));
    if (total != entry.size) return tovik::fail("{} arrived short", entry.path);
    if (tovik::to_hex(hash.finish()) != entry.sha256)
      return tovik::fail("{} does not match its hash", entry.path);
    if (!syncs.push(Written{index, std::move(file)})) return tovik::fail(gave_up);
    const std::lock_guard lock(mutex);
    slots[index].verified = true;
    if (index == reporting) reported.notify_one();
    return {};
  }

  void sync_all() {
    while (std::optional<Written> file = syncs.pop()) {
      {
        // A file past a failure is never renamed: its temporary goes now.
        const std::lock_guard lock(mutex);
        if (file->index > failed_at) continue;
      }
      auto flushed = file->file.sync();
      const std::lock_guard lock(mutex);
      if (!flushed) {
        disk_failed(file->index, std::move(flushed).error());
        continue;
      }
      synced.emplace(file->index, std::move(file->file));
      const std::size_t renamed_before = done;
      // Renames whatever is now next in line.
      for (auto next = synced.find(done); next != synced.end(); next = synced.find(done)) {
        if ((disk_error && disk_error->first <= done) || failed_at <= done) break;
        if (auto renamed = next->second->commit(); !renamed) {
          disk_failed(done, std::move(renamed).error());
          break;
        }
        synced.erase(next);
        ++done;
      }
      // Each entry renamed makes room for one more ahead: one waiting
      // thread of each kind to take it up (the start, a failure and the end
      // wake them all).
      for (std::size_t i = renamed_before; i < done; ++i) {
        fetch_room.notify_one();
        decode_room.notify_one();
      }
      if (done > renamed_before && waiting_for_disk > 0) changed.notify_all();
    }
  }

  // A sync or rename of entry `index` failed. Under the lock. The calling
  // thread may be past that entry already, so the whole download stops.
  void disk_failed(std::size_t index, tovik::Error e) {
    if (!disk_error || index < disk_error->first) disk_error.emplace(index, std::move(e));
    if (index < failed_at) {
      failed_at = index;
      failed_at_seen = index;
      for (auto& [at, body] : bodies) {
        if (at > index) body->close();
      }
    }
    wake_all();
  }

  // What entry `index` has for the calling thread, once it has anything:
  // counts, its verification, or an error (its own or the disk's).
  struct Report {
    std::vector<std::uint64_t> counts;
    bool verified = false;
    std::optional<tovik::Error> error;
  };
  Report next_report(std::size_t index) {
    std::unique_lock lock(mutex);
    Slot& slot = slots[index];
    reporting = index;
    reported.wait(lock,
                  [&] { return !slot.counts.empty() || slot.verified || slot.error || failed_at < index; });
    Report report;
    report.counts.swap(slot.counts);
    // Counts come before the verification they led to.
    if (!report.counts.empty()) return report;
    if (slot.error) {
      report.error = std::move(slot.error);
    } else if (slot.verified) {
      report.verified = true;
    } else if (disk_error && disk_error->first == failed_at) {
      // A sync or rename of an entry already reported: finish() returns it.
      report.error = disk_error->second;
    } else {
      report.error = slots[failed_at].error.value_or(tovik::Error(gave_up));
    }
    return report;
  }

  // Starts `count` threads running `body`; how many started.
  static std::size_t start(const std::shared_ptr<Pipeline>& self, std::size_t count, void (Pipeline::*body)(),
                           std::size_t Pipeline::*running) {
    std::size_t started = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (running) {
        const std::lock_guard lock(self->mutex);
        ++((*self).*running);
      }
      const bool made = tovik::platform::spawn([self, body, running] {
        ((*self).*body)();
        if (!running) return;
        const std::lock_guard lock(self->mutex);
        --((*self).*running);
        self->changed.notify_all();
      });
      if (made) {
        ++started;
      } else if (running) {
        const std::lock_guard lock(self->mutex);
        --((*self).*running);
      }
    }
    return started;
  }

  // Stops what is still running and waits for the decode and sync threads;
  // the earliest error of the disk, if any. Files synced but never renamed
  // (after a failure) lose their temporaries before this returns.
  std::optional<tovik::Error> finish(bool whole) {
    if (!whole) stop();
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return decode_running == 0; });
      stopped = true;
      for (auto& [at, body] : bodies) body->close();
      wake_all();
    }
    // Only the decode threads feed the syncs.
    syncs.close();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return sync_running == 0; });
    synced.clear();
    {
      // Fetch threads still on their way give blocks back meanwhile.
      const std::lock_guard spare_lock(spare_mutex);
      spare.clear();
    }
    if (disk_error) return std::move(disk_error->second);
    return std::nullopt;
  }
};

// Each entry the plain way, when no thread could be made.
tovik::Status store_one_by_one(const fs::path& root, std::span<const Entry> entries, const OpenBody& open,
                               const BodiesProgress& progress) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ByteReader body = TRY(open(entries[i]));
    TRY_VOID(store_body(std::move(body), root, entries[i], [&](std::uint64_t count) {
      if (progress.received) progress.received(i, count);
    }));
    if (progress.verified) progress.verified(i);
  }
  return {};
}

std::size_t decode_threads() {
  // Two at least, so a stalled body never holds up the ones after it.
  return std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 2, most_decode_threads);
}

}  // namespace

tovik::Status store_bodies(const fs::path& root, std::span<const Entry> entries, const OpenBody& open,
                           const BodiesProgress& progress) {
  auto pipeline = std::make_shared<Pipeline>(root, entries, open);
  if (Pipeline::start(pipeline, sync_threads, &Pipeline::sync_all, &Pipeline::sync_running) == 0)
    return store_one_by_one(root, entries, open, progress);
  const bool fetching = Pipeline::start(pipeline, fetch_threads, &Pipeline::fetch_all, nullptr) > 0;
  const std::size_t decoders =
      fetching ? Pipeline::start(pipeline, decode_threads(), &Pipeline::decode_all, &Pipeline::decode_running)
               : 0;
  if (decoders == 0) {
    pipeline->finish(false);
    return store_one_by_one(root, entries, open, progress);
  }
  pipeline->begin(decoders);

  tovik::Status status;
  for (std::size_t i = 0; i < entries.size() && status;) {
    Pipeline::Report report = pipeline->next_report(i);
    for (const std::uint64_t count : report.counts) {
      if (progress.received) progress.received(i, count);
    }
    if (report.error) {
      status = tovik::fail(std::move(*report.error));
    } else if (report.verified) {
      if (progress.verified) progress.verified(i);
      ++i;
    }
  }
  // An error of the disk belongs to an earlier entry than any the calling
  // thread was on, so it comes first.
  if (std::optional<tovik::Error> disk = pipeline->finish(static_cast<bool>(status)))
    return tovik::fail(std::move(*disk));
  return status;
}

}  // namespace tovik_update
