#include "eval/nnue/evaluate_nnue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/platform.h"

namespace Eval::NNUE {

LargePagePtr<FeatureTransformer> feature_transformer;
AlignedPtr<Network> network;
std::string fileName;
uint32_t networkGeneration = 0;

namespace {

// A zero-filled block of at least sizeof(T) bytes, its length rounded up to
// the alignment (the transformer's to huge pages where it fills them); null
// when the memory is not there.
template <typename T>
T* allocate_zeroed(std::size_t alignment) {
  void* memory = Platform::large_page_alloc(sizeof(T), alignment);
  if (!memory) return nullptr;
  std::memset(memory, 0, sizeof(T));
  return new (memory) T;
}

// Reads the description a bounded chunk at a time, so a corrupt length costs
// no more memory than the file really holds.
void read_text(std::istream& stream, uint32_t size, std::string* text) {
  char chunk[4096];
  text->clear();
  while (size > 0 && stream) {
    const uint32_t n = std::min<uint32_t>(size, sizeof chunk);
    stream.read(chunk, n);
    text->append(chunk, std::size_t(stream.gcount()));
    size -= n;
  }
}

}  // namespace

uint32_t read_little_endian(std::istream& stream) { return NNUE::read_little_endian<uint32_t>(stream); }

bool ReadHeader(std::istream& stream, uint32_t* hashValue, std::string* architecture) {
  const uint32_t version = read_little_endian(stream);
  *hashValue = read_little_endian(stream);
  const uint32_t size = read_little_endian(stream);
  if (!stream || version != Version) return false;
  read_text(stream, size, architecture);
  return !stream.fail();
}

bool ReadParameters(std::istream& stream, FeatureTransformer& transformer, Network& layers) {
  uint32_t hashValue;
  std::string architecture;
  if (!ReadHeader(stream, &hashValue, &architecture) || hashValue != NetworkHash) return false;
  if (read_little_endian(stream) != TransformerHash || !stream) return false;
  if (!transformer.ReadParameters(stream)) return false;
  if (read_little_endian(stream) != LayerStackHash || !stream) return false;
  if (!layers.ReadParameters(stream)) return false;
  return stream.good() && stream.peek() == std::char_traits<char>::eof();
}

bool load_eval(const std::string& name, std::istream& stream) {
  fileName = name;
  LargePagePtr<FeatureTransformer> transformer(allocate_zeroed<FeatureTransformer>(PageSize));
  AlignedPtr<Network> layers(allocate_zeroed<Network>(CacheLineSize));
  if (!transformer || !layers || !ReadParameters(stream, *transformer, *layers)) return false;
  feature_transformer = std::move(transformer);
  network = std::move(layers);
  ++networkGeneration;
  return true;
}

Value evaluate(const Position& pos) { return evaluate_with<Simd::Native>(pos); }

}  // namespace Eval::NNUE
