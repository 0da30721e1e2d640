#include "update/store/bodies.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "base/spawn.hpp"
#include "platform/system_error.hpp"
#include "update/store/body.hpp"
#include "update/store/bounded.hpp"
#include "update/store/gunzip.hpp"
#include "update/store/partial.hpp"
#include "update/store/store.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

// Compressed blocks read ahead of the decoder, per body, and bodies on
// their way at once (the one being decoded included).
constexpr std::size_t read_ahead_blocks = 2;
constexpr std::size_t bodies_ahead = 16;
// Decoded blocks waiting for the hash on the calling thread.
constexpr std::size_t decoded_ahead_items = 8;
// Decoded blocks (and file boundaries) waiting for the disk: enough to ride
// out one sync of a small file without stalling the decoder.
constexpr std::size_t write_behind_items = 32;
// Store files synced at once, and files written and waiting for a sync.
constexpr std::size_t sync_threads = 4;
constexpr std::size_t sync_behind_files = 16;

// What a body's thread hands the decoder: first an empty piece once the
// body is open, then its bytes and the end; or the error that ended it.
struct Piece {
  std::vector<std::uint8_t> bytes;
  bool end = false;
};
using Block = tovik::Result<Piece>;

// Opens the body of `entry` and reads it, at most `cap` bytes, into a queue.
// It owns all it uses, so it may outlive a decoder that gave up: it then
// stops at its next push.
void fetch_body(OpenBody open, Entry entry, std::uint64_t cap, const std::shared_ptr<Bounded<Block>>& out) {
  auto opened = open(entry);
  if (!opened) {
    out->push(tovik::fail(std::move(opened).error()));
    out->close();
    return;
  }
  ByteReader body = std::move(*opened);
  if (!out->push(Piece{})) return;
  for (;;) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(copy_chunk_bytes, cap)));
    std::size_t n = 0;
    if (!block.empty()) {
      auto got = body(block);
      if (!got) {
        out->push(tovik::fail(std::move(got).error()));
        out->close();
        return;
      }
      n = std::min(*got, block.size());
    }
    block.resize(n);
    cap -= n;
    const bool end = n == 0;
    if (!out->push(Piece{std::move(block), end}) || end) {
      out->close();
      return;
    }
  }
}

// The decoder's view of the queue: a ByteReader over the pieces.
struct QueuedBody {
  std::shared_ptr<Bounded<Block>> queue;
  std::vector<std::uint8_t> block;
  std::size_t at = 0;
  bool ended = false;

  tovik::Result<std::size_t> read(std::span<std::uint8_t> out) {
    if (ended || out.empty()) return 0;
    while (at == block.size()) {
      std::optional<Block> next = queue->pop();
      if (!next) return tovik::fail("the body's reader stopped");
      if (!*next) return tovik::fail(std::move(*next).error());
      if ((*next)->end) {
        ended = true;
        return 0;
      }
      block = std::move((*next)->bytes);
      at = 0;
    }
    const std::size_t n = std::min(out.size(), block.size() - at);
    std::copy_n(block.data() + at, n, out.data());
    at += n;
    return n;
  }
};

struct Open {
  std::size_t index;
  PartialFile file;
};
struct Data {
  std::vector<std::uint8_t> bytes;
};
struct Commit {};
using WriteItem = std::variant<Open, Data, Commit>;

struct Written {
  std::size_t index;
  PartialFile file;
};

// The disk side. One thread writes the store files in entry order; a few
// more sync them, several at once, since one sync per small file would
// otherwise bound the whole download (a journal commit each); each file is
// renamed once it and every file before it are synced, so renames keep the
// entries' order and none follows a failure. Shared with its threads, which
// own a reference each, so the calling thread may wait for them without a
// thread outliving what it uses.
struct Writer {
  Bounded<WriteItem> queue{write_behind_items};
  Bounded<Written> syncs{sync_behind_files};

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t sync_running = 0;  // sync threads not yet finished
  bool write_finished = false;
  std::size_t done = 0;                                       // entries renamed into the store, a prefix
  std::map<std::size_t, std::optional<PartialFile>> synced;   // synced, waiting for earlier ones
  std::optional<std::pair<std::size_t, tovik::Error>> error;  // the earliest failing entry

  // Records the failure of entry `index`; an earlier entry's failure wins.
  // Both queues close, so the decoder's next push fails and it comes to
  // collect the error.
  void fail(std::size_t index, tovik::Error e) {
    {
      const std::lock_guard lock(mutex);
      if (!error || index < error->first) error.emplace(index, std::move(e));
      changed.notify_all();
    }
    queue.close();
    syncs.close();
  }

  void write_all() {
    std::optional<Written> file;
    while (std::optional<WriteItem> item = queue.pop()) {
      if (Open* open = std::get_if<Open>(&*item)) {
        file.emplace(open->index, std::move(open->file));
      } else if (Data* data = std::get_if<Data>(&*item)) {
        if (auto written = file->file.write(data->bytes); !written) {
          fail(file->index, std::move(written).error());
          break;
        }
      } else {
        if (!syncs.push(std::move(*file))) break;
        file.reset();
      }
    }
    // A file cut short by a failure or by the decoder giving up loses its
    // temporary here, and so does every file still queued.
    file.reset();
    queue.close();
    while (queue.pop()) {
    }
  }

  void sync_all() {
    while (std::optional<Written> file = syncs.pop()) {
      if (auto flushed = file->file.sync(); !flushed) {
        fail(file->index, std::move(flushed).error());
        continue;
      }
      const std::lock_guard lock(mutex);
      synced.emplace(file->index, std::move(file->file));
      // Renames whatever is now next in line.
      for (auto next = synced.find(done); next != synced.end(); next = synced.find(done)) {
        if (error && error->first <= done) break;
        if (auto renamed = next->second->commit(); !renamed) {
          if (!error || done < error->first) error.emplace(done, std::move(renamed).error());
          syncs.close();
          queue.close();
          break;
        }
        synced.erase(next);
        ++done;
      }
      changed.notify_all();
    }
  }

  // Waits until `count` entries are in the store or the disk side failed.
  void wait_done(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return error || done >= count; });
  }

  // Starts the sync threads and then the write thread; false, with nothing
  // left running, when not even one of each could be made.
  static bool start(const std::shared_ptr<Writer>& self) {
    for (std::size_t i = 0; i < sync_threads; ++i) {
      {
        const std::lock_guard lock(self->mutex);
        ++self->sync_running;
      }
      if (!self->run(self, &Writer::sync_all)) {
        const std::lock_guard lock(self->mutex);
        --self->sync_running;
      }
    }
    if (self->sync_running > 0 && self->run(self, &Writer::write_all)) return true;
    self->syncs.close();
    std::unique_lock lock(self->mutex);
    self->changed.wait(lock, [&] { return self->sync_running == 0; });
    return false;
  }

  // Lets the queued work drain and waits for every thread; the earliest
  // error of the disk side, if any. Files synced but never renamed (after
  // a failure) lose their temporaries before this returns.
  std::optional<tovik::Error> finish() {
    queue.close();
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return write_finished; });
    }
    // Only the write thread feeds the syncs.
    syncs.close();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return sync_running == 0; });
    synced.clear();
    if (error) return std::move(error->second);
    return std::nullopt;
  }

 private:
  bool run(const std::shared_ptr<Writer>& self, void (Writer::*body)()) {
    return tovik::spawn([self, body] {
      ((*self).*body)();
      const std::lock_guard lock(self->mutex);
      if (body == &Writer::write_all) {
        self->write_finished = true;
      } else {
        --self->sync_running;
      }
      self->changed.notify_all();
    });
  }
};

// The body of one entry on its way, opened and read on a thread of its own;
// none when no thread could be made, and the decoder opens it itself.
using Ahead = std::shared_ptr<Bounded<Block>>;

Ahead fetch_ahead(const OpenBody& open, const Entry& entry) {
  auto queue = std::make_shared<Bounded<Block>>(read_ahead_blocks);
  if (!tovik::spawn([open, entry, queue] { fetch_body(open, entry, compressed_cap(entry), queue); }))
    return nullptr;
  return queue;
}

// What the decoding thread hands the calling thread, entry after entry:
// the body is open, its compressed count grew, decoded bytes, the whole
// entry decoded at its size; or the error that ended it.
struct Opened {};
struct Received {
  std::uint64_t count;
};
struct Decoded {
  std::vector<std::uint8_t> bytes;
};
struct Whole {};
using Step = std::variant<Opened, Received, Decoded, Whole, tovik::Error>;

// Inflates the entries one after another on a thread of its own, so the
// network, the inflate and the hash on the calling thread each have a
// core. It reads only what the caller keeps alive, so the caller waits for
// it (stop, then wait) before returning; stop closes every queue it could
// be waiting on, so the wait is short.
struct Decoder {
  Bounded<Step> out{decoded_ahead_items};

  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  bool finished = false;
  Ahead current;  // the body being decoded
  std::deque<Ahead> ahead;

  void stop() {
    {
      const std::lock_guard lock(mutex);
      stopped = true;
      if (current) current->close();
      for (const Ahead& queue : ahead) {
        if (queue) queue->close();
      }
    }
    out.close();
  }

  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return finished; });
  }

  void run(std::span<const Entry> entries, const OpenBody& open) {
    std::size_t requested = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Ahead body;
      {
        // Bodies are requested a few entries ahead, so that the portal's
        // answer to the next request is on its way while this one is
        // decoded; whatever is ahead when an entry fails is dropped unused.
        const std::lock_guard lock(mutex);
        if (stopped) break;
        for (; requested < entries.size() && requested < i + bodies_ahead; ++requested) {
          ahead.push_back(fetch_ahead(open, entries[requested]));
        }
        body = std::move(ahead.front());
        ahead.pop_front();
        current = body;
      }
      const bool whole = decode(entries[i], body, open);
      if (body) body->close();
      if (!whole) break;
    }
    const std::lock_guard lock(mutex);
    for (const Ahead& queue : ahead) {
      if (queue) queue->close();
    }
    ahead.clear();
    current.reset();
    out.close();
    finished = true;
    changed.notify_all();
  }

  // One entry; false when it failed or the caller stopped listening.
  bool decode(const Entry& entry, const Ahead& body, const OpenBody& open) {
    const auto failed = [this](tovik::Error e) {
      out.push(std::move(e));
      return false;
    };
    QueuedBody queued;
    ByteReader source;
    if (body) {
      queued.queue = body;
      std::optional<Block> first = body->pop();
      if (!first) return failed(tovik::Error("the body's reader stopped"));
      if (!*first) return failed(std::move(*first).error());
      source = [&queued](std::span<std::uint8_t> buffer) { return queued.read(buffer); };
    } else {
      auto opened = open(entry);
      if (!opened) return failed(std::move(opened).error());
      source = std::move(*opened);
    }
    if (!out.push(Opened{})) return false;

    // A failed push of a count is noticed at the next push of bytes.
    Counted counted{std::move(source), compressed_cap(entry),
                    [this](std::uint64_t count) { out.push(Received{count}); }};
    Gunzip gunzip([&counted](std::span<std::uint8_t> buffer) { return counted.read(buffer); });
    // At most size + 1 decoded bytes are asked for: one more than the entry
    // allows is enough to know the body is too long.
    const std::uint64_t cap = saturating_add(entry.size, 1);
    std::uint64_t total = 0;
    while (total < cap) {
      std::vector<std::uint8_t> chunk(
          static_cast<std::size_t>(std::min<std::uint64_t>(copy_chunk_bytes, cap - total)));
      auto n = gunzip.read(chunk);
      if (!n) return failed(std::move(n).error());
      if (*n == 0) break;
      total += *n;
      if (total > entry.size)
        return failed(tovik::Error(fmt::format("{} is longer than its manifest says", entry.path)));
      chunk.resize(*n);
      if (!out.push(Decoded{std::move(chunk)})) return false;
    }
    if (total != entry.size) return failed(tovik::Error(fmt::format("{} arrived short", entry.path)));
    return out.push(Whole{});
  }
};

// The next step of the decoder for the current entry; the decoder's error
// as a failure.
tovik::Result<Step> next_step(Decoder& decoder) {
  std::optional<Step> step = decoder.out.pop();
  if (!step) return tovik::fail("the store's decoder stopped");
  if (tovik::Error* e = std::get_if<tovik::Error>(&*step)) return tovik::fail(std::move(*e));
  return std::move(*step);
}

// One entry on the calling thread: hashed, reported and handed to the disk.
tovik::Status store_entry(const fs::path& root, const Entry& entry, std::size_t index, Decoder& decoder,
                          bool& folder_made, const BodiesProgress& progress, Writer& writer,
                          std::unordered_map<std::string_view, std::size_t>& last_of_hash) {
  const Step opened = TRY(next_step(decoder));
  if (!std::holds_alternative<Opened>(opened)) return tovik::fail("the store's decoder lost its place");
  // The same hash twice must not share a temporary while the first is still
  // on its way to the disk.
  if (auto seen = last_of_hash.find(entry.sha256); seen != last_of_hash.end())
    writer.wait_done(seen->second + 1);
  last_of_hash[entry.sha256] = index;
  // Made only once a body is open, so a refused first request leaves the
  // disk as it was.
  if (!folder_made) {
    std::error_code ec;
    fs::create_directories(root / store_folder, ec);
    if (ec) return tovik::fail(tovik::platform::system_error(ec));
    folder_made = true;
  }
  if (!writer.queue.push(Open{index, TRY(PartialFile::create(stored(root, entry.sha256)))}))
    return tovik::fail("the store's writer stopped");

  tovik::Sha256 hash;
  for (;;) {
    Step step = TRY(next_step(decoder));
    if (const Received* received = std::get_if<Received>(&step)) {
      if (progress.received) progress.received(index, received->count);
    } else if (Decoded* decoded = std::get_if<Decoded>(&step)) {
      hash.update(decoded->bytes);
      if (!writer.queue.push(Data{std::move(decoded->bytes)}))
        return tovik::fail("the store's writer stopped");
    } else if (std::holds_alternative<Whole>(step)) {
      break;
    } else {
      return tovik::fail("the store's decoder lost its place");
    }
  }
  if (tovik::to_hex(hash.finish()) != entry.sha256)
    return tovik::fail("{} does not match its hash", entry.path);
  if (progress.verified) progress.verified(index);
  if (!writer.queue.push(Commit{})) return tovik::fail("the store's writer stopped");
  return {};
}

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

}  // namespace

tovik::Status store_bodies(const fs::path& root, std::span<const Entry> entries, const OpenBody& open,
                           const BodiesProgress& progress) {
  auto decoder = std::make_shared<Decoder>();
  if (!tovik::spawn([decoder, entries, &open] { decoder->run(entries, open); }))
    return store_one_by_one(root, entries, open, progress);
  auto writer = std::make_shared<Writer>();
  if (!Writer::start(writer)) {
    decoder->stop();
    decoder->wait();
    return store_one_by_one(root, entries, open, progress);
  }

  std::unordered_map<std::string_view, std::size_t> last_of_hash;
  bool folder_made = false;
  tovik::Status status;
  for (std::size_t i = 0; i < entries.size() && status; ++i) {
    status = store_entry(root, entries[i], i, *decoder, folder_made, progress, *writer, last_of_hash);
  }
  decoder->stop();
  decoder->wait();
  // An error of the disk belongs to an earlier entry than any the decoder
  // was on, so it comes first.
  if (std::optional<tovik::Error> disk = writer->finish()) return tovik::fail(std::move(*disk));
  return status;
}

}  // namespace tovik_update
