#include "update/store/bodies.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/sha256.hpp"
#include "base/spawn.hpp"
#include "update/store/body.hpp"
#include "update/store/bounded.hpp"
#include "update/store/gunzip.hpp"
#include "update/store/partial.hpp"
#include "update/store/store.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

// Compressed blocks read ahead of the decoder, per body.
constexpr std::size_t read_ahead_blocks = 4;
// Decoded blocks (and file boundaries) waiting for the disk: enough to ride
// out one sync of a small file without stalling the decoder.
constexpr std::size_t write_behind_items = 32;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// What the reader thread hands the decoder: bytes, the end (empty), or the
// error that ended the body.
using Block = tovik::Result<std::vector<std::uint8_t>>;

// Reads the compressed body, at most `cap` bytes, into a queue; owns all it
// uses, so it may outlive a decoder that gave up (it then stops at its next
// push).
void read_body(ByteReader body, std::uint64_t cap, const std::shared_ptr<Bounded<Block>>& out) {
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
    if (!out->push(std::move(block)) || end) {
      out->close();
      return;
    }
  }
}

// The decoder's view of the queue: a ByteReader over the blocks.
struct QueuedBody {
  std::shared_ptr<Bounded<Block>> queue;
  std::vector<std::uint8_t> block;
  std::size_t at = 0;
  bool ended = false;

  tovik::Result<std::size_t> read(std::span<std::uint8_t> out) {
    if (ended || out.empty()) return 0;
    if (at == block.size()) {
      std::optional<Block> next = queue->pop();
      if (!next) return tovik::fail("the body's reader stopped");
      if (!*next) return tovik::fail(std::move(*next).error());
      block = std::move(**next);
      at = 0;
      if (block.empty()) {
        ended = true;
        return 0;
      }
    }
    const std::size_t n = std::min(out.size(), block.size() - at);
    std::copy_n(block.data() + at, n, out.data());
    at += n;
    return n;
  }
};

struct Open {
  PartialFile file;
};
struct Data {
  std::vector<std::uint8_t> bytes;
};
struct Commit {};
using WriteItem = std::variant<Open, Data, Commit>;

// The disk side: writes, syncs and renames store files in the order their
// entries came. Shared with its thread, which owns a reference, so the
// calling thread may wait for it without the thread outliving what it uses.
struct Writer {
  Bounded<WriteItem> queue{write_behind_items};
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  std::size_t done = 0;  // entries written and renamed, or given up
  std::optional<tovik::Error> error;

  void fail(tovik::Error e) {
    {
      const std::lock_guard lock(mutex);
      if (!error) error = std::move(e);
    }
    // The decoder's next push fails and it comes to collect the error.
    queue.close();
  }

  void run() {
    std::optional<PartialFile> file;
    while (std::optional<WriteItem> item = queue.pop()) {
      if (Open* open = std::get_if<Open>(&*item)) {
        file.emplace(std::move(open->file));
      } else if (Data* data = std::get_if<Data>(&*item)) {
        if (auto written = file->write(data->bytes); !written) {
          fail(std::move(written).error());
          break;
        }
      } else {
        auto committed = file->commit();
        file.reset();
        if (!committed) {
          fail(std::move(committed).error());
          break;
        }
        const std::lock_guard lock(mutex);
        ++done;
        changed.notify_all();
      }
    }
    // A file cut short by a failure or by the decoder giving up loses its
    // temporary here, and so does every file still queued, before the
    // caller hears that the writer is done.
    file.reset();
    queue.close();
    while (queue.pop()) {
    }
    const std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  }

  // Waits until `count` entries are done or the writer has stopped.
  void wait_done(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished || done >= count; });
  }

  // Stops taking work once the queue is drained and waits for the end; the
  // writer's error if it had one.
  std::optional<tovik::Error> finish() {
    queue.close();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished; });
    return error;
  }
};

// One entry, decoded and hashed on the calling thread.
tovik::Status decode_entry(const fs::path& root, const Entry& entry, std::size_t index, ByteReader body,
                           const BodiesProgress& progress, Writer& writer) {
  const std::uint64_t compressed = compressed_cap(entry);
  auto queue = std::make_shared<Bounded<Block>>(read_ahead_blocks);
  QueuedBody queued;
  queued.queue = queue;
  ByteReader source;
  if (tovik::spawn([body = std::move(body), compressed, queue]() mutable {
        read_body(std::move(body), compressed, queue);
      })) {
    source = [&queued](std::span<std::uint8_t> out) { return queued.read(out); };
  } else {
    // No thread to read ahead: the body is read as it is decoded.
    queue->close();
    source = std::move(body);
  }
  // The reader stops at its next push once the decoder is gone.
  struct CloseOnExit {
    Bounded<Block>& queue;
    ~CloseOnExit() { queue.close(); }
  } close_on_exit{*queue};

  Counted counted{std::move(source), compressed, [&](std::uint64_t count) {
                    if (progress.received) progress.received(index, count);
                  }};
  Gunzip gunzip([&counted](std::span<std::uint8_t> buffer) { return counted.read(buffer); });

  if (!writer.queue.push(Open{TRY(PartialFile::create(stored(root, entry.sha256)))}))
    return tovik::fail("the store's writer stopped");

  const std::uint64_t cap = saturating_add(entry.size, 1);
  tovik::Sha256 hash;
  std::uint64_t total = 0;
  while (total < cap) {
    std::vector<std::uint8_t> chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(copy_chunk_bytes, cap - total)));
    const std::size_t n = TRY(gunzip.read(chunk));
    if (n == 0) break;
    total += n;
    if (total > entry.size) return tovik::fail("{} is longer than its manifest says", entry.path);
    chunk.resize(n);
    hash.update(chunk);
    if (!writer.queue.push(Data{std::move(chunk)})) return tovik::fail("the store's writer stopped");
  }
  if (total != entry.size) return tovik::fail("{} arrived short", entry.path);
  if (tovik::to_hex(hash.finish()) != entry.sha256)
    return tovik::fail("{} does not match its hash", entry.path);
  if (progress.verified) progress.verified(index);
  if (!writer.queue.push(Commit{})) return tovik::fail("the store's writer stopped");
  return {};
}

}  // namespace

tovik::Status store_bodies(const fs::path& root, std::span<const Entry> entries, const OpenBody& open,
                           const BodiesProgress& progress) {
  auto writer = std::make_shared<Writer>();
  const bool threaded = tovik::spawn([writer] { writer->run(); });
  if (!threaded) {
    // No thread for the disk: each entry the plain way.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      ByteReader body = TRY(open(entries[i]));
      TRY_VOID(store_body(std::move(body), root, entries[i], [&](std::uint64_t count) {
        if (progress.received) progress.received(i, count);
      }));
      if (progress.verified) progress.verified(i);
    }
    return {};
  }

  // The same hash twice must not share a temporary while the first is still
  // on its way to the disk.
  std::unordered_map<std::string_view, std::size_t> last_of_hash;
  bool folder_made = false;
  tovik::Status status;
  for (std::size_t i = 0; i < entries.size() && status; ++i) {
    const Entry& entry = entries[i];
    if (auto seen = last_of_hash.find(entry.sha256); seen != last_of_hash.end())
      writer->wait_done(seen->second + 1);
    last_of_hash[entry.sha256] = i;
    auto body = open(entry);
    if (!body) {
      status = tovik::fail(std::move(body).error());
      break;
    }
    if (!folder_made) {
      std::error_code ec;
      fs::create_directories(root / store_folder, ec);
      if (ec) {
        status = tovik::fail(tovik::Error::from_errno(ec.value()));
        break;
      }
      folder_made = true;
    }
    status = decode_entry(root, entry, i, std::move(*body), progress, *writer);
  }
  // An error of the disk belongs to an earlier entry than any the decoder
  // was on, so it comes first.
  if (std::optional<tovik::Error> disk = writer->finish()) return tovik::fail(std::move(*disk));
  return status;
}

}  // namespace tovik_update
