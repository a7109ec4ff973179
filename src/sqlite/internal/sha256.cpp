/*
 * Computes SHA-256 digests with one of two interchangeable block compressors, a portable one and
 * one built on the x86 SHA instructions. Both take and leave the eight state words in the same
 * order, so Sha256 can hold either one in compress_. Sha256 keeps input in pending_ until a
 * 64-byte block is full and hands whole blocks straight to the compressor. On finish it pads,
 * compresses the last block or two and resets itself. Sha256::each hashes many independent
 * messages, interleaving four at a time through compressLanes when the instructions are present,
 * and hashing them one by one through of otherwise.
 */
#include "sqlite/internal/sha256.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Defined only on x86; it gates all code below that uses the SHA intrinsics, so elsewhere only the
// portable compressor and the sequential path of each exist.
#define DREVALON_SHA256_X86 1
#endif

namespace drevalon::sqlite_internal {

namespace {

// The 64 constants added one per round, kRound[i] in round i; the instruction path loads them four
// at a time from kRound + 4 * group.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The state every message starts from, in word order a to h; start() copies it into state_, and
// startLane regroups it into the instruction layout.
constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Valid for n from 1 to 31; every call here passes a constant in that range, so the shift by 32 -
// n never reaches 32.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Reads four bytes as one big-endian word, so the result does not depend on the host byte order.
std::uint32_t loadBigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Processes count consecutive 64-byte blocks and updates state in place; a count of zero leaves
// state untouched.
void compressPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(blocks + 4 * i);
    // Expands the 16 loaded words into the 64-word schedule; each word depends on the words 2, 7,
    // 15 and 16 places before it, and all sums wrap modulo 2^32.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding the working values back into the state, rather than replacing it, is what chains one
    // block into the next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef DREVALON_SHA256_X86

// The SHA extensions keep the working variables as two vectors, ABEF and CDGH, and do two rounds
// per instruction; the message schedule takes four words a step.
__attribute__((target("sha,sse4.1,ssse3"))) void compressWithShaExtensions(std::uint32_t* state,
                                                                          const std::uint8_t* blocks,
                                                                          std::size_t count) {
  // Used with _mm_shuffle_epi8 on each 16-byte load so the message bytes read as big-endian words,
  // as loadBigEndian does in the portable code.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // state holds a..h in order, so the load above has a in its lowest lane; these shuffles, the
  // align and the blend regroup the words into the ABEF and CDGH vectors that
  // _mm_sha256rnds2_epu32 reads.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    // Saved so they can be added back after the 64 rounds, as the portable loop adds its working
    // values into state.
    const __m128i abefSaved = abef, cdghSaved = cdgh;
    __m128i w[4];
    // Unrolled whole, the group index is a constant in each copy and w[] lives in registers.
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      __m128i words;
      // The first four groups take their words straight from the block; later groups derive theirs
      // from the four groups before, which w[] holds as a ring indexed by group & 3.
      if (group < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)), byteSwap);
      } else {
        // W[t-16] + s0(W[t-15]), then + W[t-7], then + s1(W[t-2]) word by word.
        words = _mm_sha256msg1_epu32(w[group & 3], w[(group + 1) & 3]);
        // The align takes the top three words of group - 2's vector and the lowest word of group -
        // 1's vector.
        words = _mm_add_epi32(words, _mm_alignr_epi8(w[(group + 3) & 3], w[(group + 2) & 3], 4));
        words = _mm_sha256msg2_epu32(words, w[(group + 3) & 3]);
      }
      // Overwrites the slot of group - 4, which the schedule no longer needs once this group's
      // words exist.
      w[group & 3] = words;
      // Each group covers four rounds: the first rnds2 call uses the low two words of message, and
      // the shuffle moves the high two down for the second call.
      __m128i message = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }

  // Undoes the regrouping so state again holds a..h in order, the layout compressPortable and
  // Sha256::finish use; this is what lets the two compressors share one state.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

// Four (or fewer) messages at once. A lane holds one message: its whole blocks are read in
// place, its last one or two blocks (the remaining bytes and the padding) from the lane's own
// buffer. A lane whose message is done takes the next one, so lanes stay full until the end.
struct Lane {
  // Points into the caller's message, which has to stay alive until each returns; only the first
  // wholeBlocks blocks are read from here.
  const std::uint8_t* bytes = nullptr;
  std::size_t wholeBlocks = 0;
  std::size_t blocks = 0;  // whole blocks plus one or two padded ones
  // Index of the next block to compress, counting the whole blocks first and then the tail blocks.
  std::size_t next = 0;
  // Position of the message in the caller's arrays, so its digest lands in the right slot even
  // after lanes change places in active[].
  std::size_t message = 0;
  __m128i abef, cdgh;
  // Room for two padded blocks, the most a message's remainder can need.
  alignas(16) std::uint8_t tail[128];
};

constexpr int kLanes = 4;

// Compresses one block for each of the first Count lanes, interleaving the lanes group by group so
// one lane's instructions can run while another's wait on their previous rounds; the per-lane
// arithmetic matches compressWithShaExtensions.
template <int Count>
__attribute__((target("sha,sse4.1,ssse3"))) inline void compressLanes(Lane* const* lanes) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  const std::uint8_t* block[Count];
  __m128i abef[Count], cdgh[Count], abefSaved[Count], cdghSaved[Count], w[Count][4];
  for (int l = 0; l < Count; ++l) {
    Lane& lane = *lanes[l];
    // Blocks before wholeBlocks are read in place; later ones come from the lane's padded tail.
    block[l] = lane.next < lane.wholeBlocks ? lane.bytes + 64 * lane.next : lane.tail + 64 * (lane.next - lane.wholeBlocks);
    abef[l] = abefSaved[l] = lane.abef;
    cdgh[l] = cdghSaved[l] = lane.cdgh;
  }
#pragma GCC unroll 16
  for (int group = 0; group < 16; ++group) {
    // The round constants are the same for every lane, so they are loaded once per group.
    const __m128i round = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group));
#pragma GCC unroll 4
    for (int l = 0; l < Count; ++l) {
      __m128i words;
      if (group < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block[l] + 16 * group)), byteSwap);
      } else {
        words = _mm_sha256msg1_epu32(w[l][group & 3], w[l][(group + 1) & 3]);
        words = _mm_add_epi32(words, _mm_alignr_epi8(w[l][(group + 3) & 3], w[l][(group + 2) & 3], 4));
        words = _mm_sha256msg2_epu32(words, w[l][(group + 3) & 3]);
      }
      w[l][group & 3] = words;
      __m128i message = _mm_add_epi32(words, round);
      cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], message);
    }
  }
  for (int l = 0; l < Count; ++l) {
    lanes[l]->abef = _mm_add_epi32(abef[l], abefSaved[l]);
    lanes[l]->cdgh = _mm_add_epi32(cdgh[l], cdghSaved[l]);
    // eachWithShaExtensions compares this counter against blocks to tell when a lane is done.
    ++lanes[l]->next;
  }
}

// Prepares a lane for one message: it records where the whole blocks lie, builds the padded final
// block or two in tail, and loads the initial state.
__attribute__((target("sha,sse4.1,ssse3"))) void startLane(Lane& lane, std::string_view message, std::size_t index) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  const std::size_t size = message.size();
  const std::size_t rest = size % 64;
  lane.bytes = bytes;
  lane.wholeBlocks = size / 64;
  lane.next = 0;
  lane.message = index;
  // One padded block is enough when the leftover bytes, the 0x80 marker and the 8-byte length fit
  // in 64: 100 bytes leave 36, 36 + 9 = 45, so blocks = 1 + 1 = 2; 60 bytes leave 60, 60 + 9 = 69,
  // so blocks = 0 + 2 = 2.
  const std::size_t padded = rest + 9 <= 64 ? 64 : 128;
  lane.blocks = lane.wholeBlocks + padded / 64;
  if (rest > 0) std::memcpy(lane.tail, bytes + size - rest, rest);
  lane.tail[rest] = 0x80;
  // Zeros run from after the marker up to the last 8 bytes, which the loop below fills with the
  // bit length, lowest byte last.
  std::memset(lane.tail + rest + 1, 0, padded - rest - 1 - 8);
  const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  for (int i = 0; i < 8; ++i) lane.tail[padded - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // The initial state in the instructions' register order, as compressWithShaExtensions makes it.
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kInitial));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kInitial + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  lane.abef = _mm_alignr_epi8(cdab, efgh, 8);
  lane.cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
}

// Reverses the startLane layout and byte-swaps each word, so the digest bytes come out big-endian
// as Sha256::finish writes them.
__attribute__((target("sha,sse4.1,ssse3"))) void finishLane(const Lane& lane, SHA256Digest& digest) {
  const __m128i feba = _mm_shuffle_epi32(lane.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(lane.cdgh, 0xB1);
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  const __m128i dcba = _mm_shuffle_epi8(_mm_blend_epi16(feba, dchg, 0xF0), byteSwap);
  const __m128i hgfe = _mm_shuffle_epi8(_mm_alignr_epi8(dchg, feba, 8), byteSwap);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest.data()), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest.data() + 16), hgfe);
}

// Each pass compresses one block of every active lane, then retires lanes whose last block is done
// and refills them from the remaining messages; with a count of zero no lane starts and nothing is
// written.
__attribute__((target("sha,sse4.1,ssse3"))) void eachWithShaExtensions(const std::string_view* messages,
                                                                      SHA256Digest* digests, std::size_t count) {
  Lane lanes[kLanes];
  Lane* active[kLanes];
  int activeCount = 0;
  std::size_t nextMessage = 0;
  for (; activeCount < kLanes && nextMessage < count; ++activeCount, ++nextMessage) {
    startLane(lanes[activeCount], messages[nextMessage], nextMessage);
    active[activeCount] = &lanes[activeCount];
  }
  while (activeCount > 0) {
    // The lane count is a template argument so each case is fully unrolled; fewer than four lanes
    // run only near the end.
    switch (activeCount) {
      case 4: compressLanes<4>(active); break;
      case 3: compressLanes<3>(active); break;
      case 2: compressLanes<2>(active); break;
      default: compressLanes<1>(active); break;
    }
    // l advances only past a lane that keeps running or was just refilled; a lane moved in from
    // the end is checked in the same slot.
    for (int l = 0; l < activeCount;) {
      Lane& lane = *active[l];
      if (lane.next < lane.blocks) {
        ++l;
        continue;
      }
      finishLane(lane, digests[lane.message]);
      if (nextMessage < count) {
        startLane(lane, messages[nextMessage], nextMessage);
        ++nextMessage;
        ++l;
      } else {
        active[l] = active[--activeCount];  // the lane is done; the last active one takes its place
      }
    }
  }
}

// CPUID leaf 1 reports SSSE3 and SSE4.1 in ECX, and leaf 7 subleaf 0 reports SHA in EBX; all three
// are required because the SHA functions here are compiled for all three.
bool processorHasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = (b & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

#endif

bool accelerated() {
#ifdef DREVALON_SHA256_X86
  // A function-local static, so the probe runs only once, even with concurrent first callers.
  static const bool has = processorHasShaExtensions();
  return has;
#else
  return false;
#endif
}

}  // namespace

// compress_ starts as the portable compressor and switches to the SHA one only for Engine::fastest
// on a processor that has the instructions.
Sha256::Sha256(Engine engine) : compress_(&compressPortable) {
#ifdef DREVALON_SHA256_X86
  if (engine == Engine::fastest && accelerated()) compress_ = &compressWithShaExtensions;
#else
  (void)engine;
#endif
  start();
}

bool Sha256::hardwareAccelerated() { return accelerated(); }

// Resets to an empty message; finish calls this too, so one object can hash input after input.
void Sha256::start() {
  std::memcpy(state_, kInitial, sizeof state_);
  pendingCount_ = 0;
  total_ = 0;
}

// Completes a partial pending block first, then compresses whole blocks straight from the input,
// then keeps the remainder: with 40 bytes pending and 100 fed, 24 complete the pending block, one
// 64-byte block goes straight through, and 12 bytes are kept.
void Sha256::update(const void* bytes, std::size_t count) {
  if (count == 0) return;
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  total_ += count;
  if (pendingCount_ > 0) {
    const std::size_t take = std::min(count, sizeof pending_ - pendingCount_);
    std::memcpy(pending_ + pendingCount_, in, take);
    pendingCount_ += take;
    in += take;
    count -= take;
    // Input too short to complete the block is only buffered; nothing is compressed yet.
    if (pendingCount_ < sizeof pending_) return;
    compress_(state_, pending_, 1);
    pendingCount_ = 0;
  }
  if (count >= 64) {
    compress_(state_, in, count / 64);
    in += count / 64 * 64;
    count %= 64;
  }
  if (count > 0) {
    std::memcpy(pending_, in, count);
    pendingCount_ = count;
  }
}

// With 55 bytes pending, the marker makes 56 and the length fits in the same block; with 56 or
// more it does not, so the marker's block is zero-filled and compressed first, and the length goes
// into a block of its own.
SHA256Digest Sha256::finish() {
  // Padding: 0x80, zeros up to 56 bytes into a block, then the length in bits, big-endian.
  const std::uint64_t bits = total_ * 8;
  std::size_t used = pendingCount_;
  pending_[used++] = 0x80;
  if (used > 56) {
    std::memset(pending_ + used, 0, sizeof pending_ - used);
    compress_(state_, pending_, 1);
    used = 0;
  }
  std::memset(pending_ + used, 0, 56 - used);
  for (int i = 0; i < 8; ++i) pending_[63 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  compress_(state_, pending_, 1);
  SHA256Digest digest;
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t word = state_[i];
    // state_ holds native integers; swapping on little-endian hosts writes each word's most
    // significant byte first.
    const std::uint32_t bigEndian = std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
    std::memcpy(digest.data() + 4 * i, &bigEndian, 4);
  }
  start();
  return digest;
}

// A fresh object per call, using the default fastest engine.
SHA256Digest Sha256::of(const void* bytes, std::size_t count) {
  Sha256 sha;
  sha.update(bytes, count);
  return sha.finish();
}

void Sha256::each(const std::string_view* messages, SHA256Digest* digests, std::size_t count) {
#ifdef DREVALON_SHA256_X86
  if (accelerated()) {
    eachWithShaExtensions(messages, digests, count);
    return;
  }
#endif
  for (std::size_t i = 0; i < count; ++i) digests[i] = of(messages[i].data(), messages[i].size());
}

namespace {

// Two digits a byte from one table look-up.
void hexPairsInto(const std::uint8_t* bytes, std::size_t count, char* out) {
  // Built at compile time: entries 2i and 2i+1 hold the two lower-case digits of byte i, high
  // nibble first, so byte 0xa5 gives 'a' then '5'.
  static constexpr auto kPairs = [] {
    std::array<char, 512> pairs{};
    constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
      pairs[2 * i] = kDigits[i >> 4];
      pairs[2 * i + 1] = kDigits[i & 0x0F];
    }
    return pairs;
  }();
  // Writes exactly 2 * count characters and no terminating zero.
  for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 2 * i, kPairs.data() + 2 * bytes[i], 2);
}

}  // namespace

void hexInto(const SHA256Digest& digest, char (&out)[64]) { hexPairsInto(digest.data(), digest.size(), out); }

// sizeof out / 2 is 8, so only the first 8 digest bytes are converted, giving 16 digits.
void hexInto(const SHA256Digest& digest, char (&out)[16]) { hexPairsInto(digest.data(), sizeof out / 2, out); }

}  // namespace drevalon::sqlite_internal
