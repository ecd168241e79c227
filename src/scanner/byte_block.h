// Sixteen bytes as one value, compared lane by lane: the one place where
// zelk chooses between SSE2 and plain code. Each fast path that tests
// sixteen bytes at once is written once, on Bytes16; this header holds its
// two implementations, with the same operations and the same results:
//
//   sse2::Bytes16      an SSE2 register. SSE2 is part of every x86-64
//                      processor (and the WebAssembly build asks for it), so
//                      no choice at run time is needed.
//   portable::Bytes16  sixteen bytes in an array, a loop an operation; for
//                      other processors, and for the build that ZELK_SIMD=OFF
//                      asks for (it defines ZELK_NO_SIMD), which the tests
//                      run so that this code is compiled and checked too.
//
// zelk::Bytes16 is the one of the two the build uses. Both are compiled
// wherever SSE2 is, so that a test holds them together. The byte loops
// beside each fast path (run_end_bytewise, special_mask_bytewise,
// NumberCache::key_bytewise) stay the exact twins the tests compare with.
#ifndef ZELK_SCANNER_BYTE_BLOCK_H_
#define ZELK_SCANNER_BYTE_BLOCK_H_

#if defined(__SSE2__) && !defined(ZELK_NO_SIMD)
#define ZELK_BYTE_BLOCK_SSE2 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>

namespace zelk {

namespace portable {

class Bytes16 {
 public:
  // The sixteen bytes at `p`, which need no alignment.
  static Bytes16 load(const void* p) {
    Bytes16 v;
    std::memcpy(v.b_.data(), p, 16);
    return v;
  }
  static Bytes16 splat(unsigned char c) {
    Bytes16 v;
    v.b_.fill(c);
    return v;
  }
  void store(void* p) const { std::memcpy(p, b_.data(), 16); }
  friend Bytes16 operator|(Bytes16 x, const Bytes16& y) {
    for (std::size_t i = 0; i < 16; ++i) x.b_[i] = static_cast<unsigned char>(x.b_[i] | y.b_[i]);
    return x;
  }
  friend Bytes16 operator&(Bytes16 x, const Bytes16& y) {
    for (std::size_t i = 0; i < 16; ++i) x.b_[i] = static_cast<unsigned char>(x.b_[i] & y.b_[i]);
    return x;
  }
  friend Bytes16 operator^(Bytes16 x, const Bytes16& y) {
    for (std::size_t i = 0; i < 16; ++i) x.b_[i] = static_cast<unsigned char>(x.b_[i] ^ y.b_[i]);
    return x;
  }
  // 0xFF in the lanes where the two are equal, 0 elsewhere.
  friend Bytes16 equal(Bytes16 x, const Bytes16& y) {
    for (std::size_t i = 0; i < 16; ++i) x.b_[i] = x.b_[i] == y.b_[i] ? 0xFF : 0;
    return x;
  }
  // 0xFF in the lanes that lie in [low, high], as unsigned bytes.
  template <unsigned char low, unsigned char high>
  Bytes16 within() const {
    static_assert(low <= high && high - low < 255, "a range of every byte would be no test");
    Bytes16 v;
    for (std::size_t i = 0; i < 16; ++i) v.b_[i] = b_[i] >= low && b_[i] <= high ? 0xFF : 0;
    return v;
  }
  // The top bit of each lane, lane i as bit i.
  unsigned mask() const {
    unsigned m = 0;
    for (std::size_t i = 0; i < 16; ++i) m |= static_cast<unsigned>(b_[i] >> 7) << i;
    return m;
  }
  // The low four bits of each lane, lane i as bits 4i to 4i + 3.
  std::uint64_t low_nibbles() const {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < 16; ++i) n |= std::uint64_t{b_[i] & 0x0FU} << (4 * i);
    return n;
  }

 private:
  std::array<unsigned char, 16> b_{};
};

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

class Bytes16 {
 public:
  static Bytes16 load(const void* p) { return Bytes16(_mm_loadu_si128(static_cast<const __m128i*>(p))); }
  static Bytes16 splat(unsigned char c) { return Bytes16(_mm_set1_epi8(static_cast<char>(c))); }
  void store(void* p) const { _mm_storeu_si128(static_cast<__m128i*>(p), v_); }
  friend Bytes16 operator|(Bytes16 x, Bytes16 y) { return Bytes16(_mm_or_si128(x.v_, y.v_)); }
  friend Bytes16 operator&(Bytes16 x, Bytes16 y) { return Bytes16(_mm_and_si128(x.v_, y.v_)); }
  friend Bytes16 operator^(Bytes16 x, Bytes16 y) { return Bytes16(_mm_xor_si128(x.v_, y.v_)); }
  friend Bytes16 equal(Bytes16 x, Bytes16 y) { return Bytes16(_mm_cmpeq_epi8(x.v_, y.v_)); }
  // byte - low, as an unsigned byte, is at most high - low. Moved by 128 as
  // well, the difference becomes a signed byte that one signed comparison
  // decides, so that a range costs an addition and a comparison rather
  // than a subtraction, a minimum and a comparison (cachegrind on the first
  // 5 MB of c100.txt, ZELK_THREADS=1: 110.3 million instructions against
  // 112.0; the time the same within the noise).
  template <unsigned char low, unsigned char high>
  Bytes16 within() const {
    constexpr int kWidth = high - low;
    static_assert(kWidth >= 0 && kWidth < 255, "a range of every byte would be no test");
    if constexpr (kWidth == 0) {
      return Bytes16(_mm_cmpeq_epi8(v_, _mm_set1_epi8(static_cast<char>(low))));
    } else {
      // byte - low + 128 lies in [-128, kWidth - 128] as a signed byte.
      __m128i moved =
          _mm_add_epi8(v_, _mm_set1_epi8(static_cast<char>(static_cast<unsigned char>(128 - low))));
      return Bytes16(_mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(kWidth - 127))));
    }
  }
  unsigned mask() const { return static_cast<unsigned>(_mm_movemask_epi8(v_)); }
  // Each pair of lanes into one byte: the low byte of each 16-bit lane
  // holds the first's four bits and the second's above them.
  std::uint64_t low_nibbles() const {
    __m128i n = _mm_and_si128(v_, _mm_set1_epi8(0x0F));
    __m128i pairs = _mm_and_si128(_mm_or_si128(n, _mm_srli_epi16(n, 4)), _mm_set1_epi16(0x00FF));
    __m128i packed = _mm_packus_epi16(pairs, pairs);
    std::uint64_t k;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&k), packed);
    return k;
  }

 private:
  explicit Bytes16(__m128i v) : v_(v) {}
  __m128i v_;
};

}  // namespace sse2
#endif

#if defined(ZELK_BYTE_BLOCK_SSE2)
using Bytes16 = sse2::Bytes16;
#else
using Bytes16 = portable::Bytes16;
#endif

// Which of the sixteen bytes at `p` are `c`, lane i as bit i.
inline unsigned bytes_equal(const void* p, char c) {
  return equal(Bytes16::load(p), Bytes16::splat(static_cast<unsigned char>(c))).mask();
}

}  // namespace zelk

#endif  // ZELK_SCANNER_BYTE_BLOCK_H_
