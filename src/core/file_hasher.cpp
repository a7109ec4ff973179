#include "core/file_hasher.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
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

}  // namespace

SHA256Digest FileHasher::sha256(const std::filesystem::path& url) {
  internal::RegularFileReader file(url);
  Sha256Stream hash;
  // One chunk buffer, reused: the file's bytes never occupy more than one chunk of memory.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkSize));
  checkCancellation();
  for (;;) {
    std::size_t got = file.fill(chunk);
    if (got == 0) break;
    hash.update(chunk.data(), got);
    checkCancellation();
    if (got < chunk.size()) break;  // the end of the file was reached within this chunk
  }
  return hash.finish();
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
