// SHA-256 for the row scan, which hashes hundreds of thousands of short inputs: a plain value
// with no library context to set up or clear per input, and the processor's SHA instructions
// when it has them (chosen once per process), else portable code.
//
//   sqlite_internal::Sha256 sha;
//   sha.update(bytes.data(), bytes.size());
//   SHA256Digest d = sha.finish();   // ready for the next input at once
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/file_hasher.h"

namespace drevalon::sqlite_internal {

class Sha256 {
 public:
  enum class Engine {
    fastest,   // the SHA instructions when the processor has them
    portable,  // plain C++ on any processor
  };

  explicit Sha256(Engine engine = Engine::fastest);

  void update(const void* bytes, std::size_t count);
  void update(std::string_view text) { update(text.data(), text.size()); }
  // The digest of everything fed since the last finish (or construction); starts afresh.
  SHA256Digest finish();

  static SHA256Digest of(const void* bytes, std::size_t count);

  // The digests of `count` independent messages: digests[i] = of(messages[i]). With the SHA
  // instructions four messages are hashed side by side, which keeps the processor busy while
  // each round waits for the one before it (well over twice the blocks per second of one message
  // at a time); elsewhere they are hashed one after another.
  static void each(const std::string_view* messages, SHA256Digest* digests, std::size_t count);

  // Whether Engine::fastest uses the processor's SHA instructions here.
  static bool hardwareAccelerated();

 private:
  using Compress = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

  void start();

  Compress compress_;
  std::uint32_t state_[8];
  std::uint8_t pending_[64];
  std::size_t pendingCount_ = 0;
  std::uint64_t total_ = 0;  // bytes fed since the last start
};

// Writes the 64 lower-case hexadecimal digits of `digest` to `out`.
void hexInto(const SHA256Digest& digest, char (&out)[64]);
// Writes the first 16 of them.
void hexInto(const SHA256Digest& digest, char (&out)[16]);

}  // namespace drevalon::sqlite_internal
