// A reusable SHA-256 computation for the row scan, which hashes many short inputs: one OpenSSL
// context and one fetched algorithm serve every row, so a row costs the digest itself rather than
// a context allocation and an algorithm lookup.
//
//   sqlite_internal::Sha256 sha;
//   sha.update(bytes.data(), bytes.size());
//   SHA256Digest d = sha.finish();   // ready for the next input at once
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/file_hasher.h"

struct evp_md_ctx_st;

namespace drevalon::sqlite_internal {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* bytes, std::size_t count);
  void update(std::string_view text) { update(text.data(), text.size()); }
  // The digest of everything fed since the last finish (or construction); starts afresh.
  SHA256Digest finish();

  static SHA256Digest of(const void* bytes, std::size_t count);

 private:
  void start();
  evp_md_ctx_st* context_;
};

// Writes the 64 lower-case hexadecimal digits of `digest` to `out`.
void hexInto(const SHA256Digest& digest, char (&out)[64]);

}  // namespace drevalon::sqlite_internal
