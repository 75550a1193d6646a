// Constants of the network file and the little-endian readers and writers
// shared by the loader and the file writer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <type_traits>

namespace Eval::NNUE {

// The file opens with this version word, then the hash of the whole network,
// which is the feature transformer's hash XOR the layer stack's hash.
constexpr uint32_t Version = 0x7AF32F16u;
constexpr uint32_t TransformerHash = 0x5D69D7B8u;
constexpr uint32_t LayerStackHash = 0x63337156u;
constexpr uint32_t NetworkHash = TransformerHash ^ LayerStackHash;
static_assert(NetworkHash == 0x3E5AA6EEu);

// Vector loads want the layers and the accumulator on cache-line boundaries.
constexpr std::size_t CacheLineSize = 64;

constexpr std::size_t ceil_to_multiple(std::size_t n, std::size_t base) {
  return (n + base - 1) / base * base;
}

template <typename T>
constexpr T byte_swap(T v) {
  using U = std::make_unsigned_t<T>;
  U u = U(v), r = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i, u >>= 8) r = U((r << 8) | (u & 0xFF));
  return T(r);
}

// Reads `count` little-endian integers of type T; the stream's state tells
// whether they were all there.
template <typename T>
void read_little_endian(std::istream& stream, T* out, std::size_t count) {
  stream.read(reinterpret_cast<char*>(out), std::streamsize(sizeof(T) * count));
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
    for (std::size_t i = 0; i < count; ++i) out[i] = byte_swap(out[i]);
}

template <typename T>
T read_little_endian(std::istream& stream) {
  T value{};
  read_little_endian(stream, &value, 1);
  return value;
}

template <typename T>
void write_little_endian(std::ostream& stream, const T* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
    for (std::size_t i = 0; i < count; ++i) {
      const T v = byte_swap(values[i]);
      stream.write(reinterpret_cast<const char*>(&v), sizeof(T));
    }
  } else
    stream.write(reinterpret_cast<const char*>(values), std::streamsize(sizeof(T) * count));
}

template <typename T>
void write_little_endian(std::ostream& stream, T value) {
  write_little_endian(stream, &value, 1);
}

}  // namespace Eval::NNUE
