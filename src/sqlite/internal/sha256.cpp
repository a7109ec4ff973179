#include "sqlite/internal/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace drevalon::sqlite_internal {

namespace {

// Fetched once per process; OpenSSL keeps it alive for the process's lifetime.
const EVP_MD* sha256Algorithm() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw std::runtime_error("SHA-256 is not available");
  return md;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw std::runtime_error("SHA-256 is not available");
  try {
    start();
  } catch (...) {
    EVP_MD_CTX_free(context_);
    throw;
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::start() {
  if (EVP_DigestInit_ex2(context_, sha256Algorithm(), nullptr) != 1) throw std::runtime_error("SHA-256 is not available");
}

void Sha256::update(const void* bytes, std::size_t count) {
  if (count == 0) return;
  if (EVP_DigestUpdate(context_, bytes, count) != 1) throw std::runtime_error("SHA-256 update failed");
}

SHA256Digest Sha256::finish() {
  SHA256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()) {
    throw std::runtime_error("SHA-256 finish failed");
  }
  start();
  return digest;
}

SHA256Digest Sha256::of(const void* bytes, std::size_t count) {
  thread_local Sha256 sha;
  sha.update(bytes, count);
  return sha.finish();
}

void hexInto(const SHA256Digest& digest, char (&out)[64]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
}

}  // namespace drevalon::sqlite_internal
