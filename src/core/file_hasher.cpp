#include "core/file_hasher.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/internal/file_reader.h"
#include "platform/cancellation.h"

namespace drevalon {

namespace {

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One running SHA-256 computation. OpenSSL failures here mean the library itself is broken
// (out of memory, no SHA-256 provider), which no caller can recover from but must still see.
class Sha256Stream {
 public:
  Sha256Stream() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is not available");
    }
  }
  void update(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (EVP_DigestUpdate(context_.get(), bytes, count) != 1) throw std::runtime_error("SHA-256 update failed");
  }
  // The same as update(), for bytes that are not in this core's cache (another thread just wrote
  // them): each step asks for the next step's bytes first, so fetching them overlaps with hashing.
  void updatePrefetching(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t kStep = 4096;
    for (std::size_t offset = 0; offset < count; offset += kStep) {
      const std::size_t length = std::min(kStep, count - offset);
      const std::size_t ahead = std::min(kStep, count - offset - length);
      for (std::size_t p = 0; p < ahead; p += 64) __builtin_prefetch(bytes + offset + length + p);
      update(bytes + offset, length);
    }
  }
  SHA256Digest finish() {
    SHA256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
      throw std::runtime_error("SHA-256 finish failed");
    }
    return digest;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context_;
};

// Files above this size are read ahead on a second thread: copying a chunk out of the page cache
// then overlaps with hashing the previous one, which brings hashing to the digest's own speed.
constexpr std::int64_t kOverlapThreshold = 4 * FileHasher::chunkSize;

// Two chunk buffers handed between a reading thread and the hashing thread: at most one chunk is
// being filled while one is being hashed. The reader ends at the end of the file, at a read error
// (handed on to the hashing side) or when the owner goes away; the destructor joins it, so the
// file is never read after the hashing side has left.
class ChunkReadAhead {
 public:
  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;
  };

  ChunkReadAhead(internal::RegularFileReader& file, std::size_t chunkSize) : file_(file) {
    for (auto& c : chunks_) c.bytes.resize(chunkSize);
    reader_ = std::thread([this] { readLoop(); });
  }

  ~ChunkReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }

  ChunkReadAhead(const ChunkReadAhead&) = delete;
  ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

  // The next filled chunk in file order, or nullptr at the end; rethrows the reader's error.
  const Chunk* next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return filled_ > 0 || ended_; });
    if (filled_ == 0) {
      if (error_) std::rethrow_exception(error_);
      return nullptr;
    }
    return &chunks_[head_];
  }

  // Gives the chunk returned by next() back to the reader.
  void release() {
    {
      std::lock_guard lock(mutex_);
      head_ = (head_ + 1) % chunks_.size();
      --filled_;
    }
    changed_.notify_all();
  }

 private:
  void readLoop() {
    std::size_t tail = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return filled_ < chunks_.size() || stopping_; });
        if (stopping_) return;
      }
      // chunks_[tail] is free: only this thread touches it until it is counted as filled.
      Chunk& chunk = chunks_[tail];
      std::size_t got = 0;
      std::exception_ptr error;
      try {
        got = file_.fill(chunk.bytes);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        if (error) {
          error_ = error;
          ended_ = true;
        } else {
          chunk.size = got;
          if (got > 0) {
            ++filled_;
            tail = (tail + 1) % chunks_.size();
          }
          if (got < chunk.bytes.size()) ended_ = true;
        }
      }
      changed_.notify_all();
      if (error || got < chunk.bytes.size()) return;
    }
  }

  internal::RegularFileReader& file_;
  std::array<Chunk, 2> chunks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t head_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::thread reader_;
};

// The digest of what remains of an open file, read in chunks.
SHA256Digest digestOf(internal::RegularFileReader& file) {
  Sha256Stream hash;
  checkCancellation();
  const std::size_t chunk = static_cast<std::size_t>(FileHasher::chunkSize);
  if (file.sizeAtOpen() <= kOverlapThreshold) {
    // One buffer, no larger than the file needs (one byte beyond its size, so a file that did not
    // change ends in one read) and never more than a chunk. It is left uninitialised: zero-filling
    // a chunk per file would cost more than hashing a small file.
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::int64_t>(file.sizeAtOpen() + 1, FileHasher::chunkSize));
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[length]);
    const std::span<std::uint8_t> window(buffer.get(), length);
    for (;;) {
      std::size_t got = file.fill(window);
      if (got == 0) break;
      hash.update(buffer.get(), got);
      checkCancellation();
      if (got < length) break;  // the end of the file was reached within this buffer
    }
    return hash.finish();
  }
  // A large file: the next chunk is read on a helper thread while this one is hashed.
  ChunkReadAhead chunks(file, chunk);
  while (const ChunkReadAhead::Chunk* next = chunks.next()) {
    hash.updatePrefetching(next->bytes.data(), next->size);
    chunks.release();
    checkCancellation();
  }
  return hash.finish();
}

}  // namespace

SHA256Digest FileHasher::sha256(const std::filesystem::path& url) {
  internal::RegularFileReader file(url);
  return digestOf(file);
}

SHA256Digest FileHasher::sha256(int fd, const std::filesystem::path& shownAs) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) throw std::filesystem::filesystem_error("cannot read file", shownAs, std::error_code(errno, std::generic_category()));
  internal::RegularFileReader file(own, shownAs);
  return digestOf(file);
}

std::optional<SHA256Digest> FileHasher::sharedSha256(const std::filesystem::path& a, const std::filesystem::path& b) {
  internal::RegularFileReader fileA(a);
  internal::RegularFileReader fileB(b);
  checkCancellation();
  if (fileA.sizeAtOpen() != fileB.sizeAtOpen()) return std::nullopt;
  // Buffers no larger than the files need (one byte beyond, so files that did not change end in
  // one read each) and never more than a chunk; left uninitialised, as in sha256(url).
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::int64_t>(fileA.sizeAtOpen() + 1, FileHasher::chunkSize));
  const std::unique_ptr<std::uint8_t[]> bufferA(new std::uint8_t[length]);
  const std::unique_ptr<std::uint8_t[]> bufferB(new std::uint8_t[length]);
  Sha256Stream hash;
  for (;;) {
    const std::size_t gotA = fileA.fill(std::span(bufferA.get(), length));
    const std::size_t gotB = fileB.fill(std::span(bufferB.get(), length));
    if (gotA != gotB || std::memcmp(bufferA.get(), bufferB.get(), gotA) != 0) return std::nullopt;
    hash.update(bufferA.get(), gotA);
    checkCancellation();
    if (gotA < length) break;  // both ended within this buffer
  }
  return hash.finish();
}

std::optional<SHA256Digest> FileHasher::sharedSha256(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin())) return std::nullopt;
  return sha256(a);
}

SHA256Digest FileHasher::sha256(std::span<const std::uint8_t> bytes) {
  Sha256Stream hash;
  hash.update(bytes.data(), bytes.size());
  return hash.finish();
}

std::string FileHasher::hex(const SHA256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

}  // namespace drevalon
