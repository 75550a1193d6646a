// The network evaluation: parameters shared by all threads, loading them from
// a network file, and the evaluation of a position.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <istream>
#include <memory>
#include <string>

#include "base/platform.h"
#include "core/position.h"
#include "core/types.h"
#include "eval/eval_context.h"
#include "eval/nnue/nnue_architecture.h"
#include "eval/nnue/nnue_feature_transformer.h"
#include "eval/nnue/simd/simd.h"

namespace Eval::NNUE {

// Both parameter blocks are trivially destructible objects placed in memory
// from Platform::large_page_alloc.
struct AlignedDeleter {
  template <typename T>
  void operator()(T* p) const {
    if (!p) return;
    p->~T();
    Platform::large_page_free(p);
  }
};
using LargePageDeleter = AlignedDeleter;  // the transformer's block, aligned to a page

template <typename T>
using AlignedPtr = std::unique_ptr<T, AlignedDeleter>;
template <typename T>
using LargePagePtr = std::unique_ptr<T, LargePageDeleter>;

constexpr std::size_t PageSize = 4096;

// The network parameters, owned here: loaded by Eval::NNUE::init at start-up
// and when "Use NNUE" or "EvalFile" changes, shared read-only by every search
// thread, released at exit.
extern LargePagePtr<FeatureTransformer> feature_transformer;
extern AlignedPtr<Network> network;
// The name given to the last load attempt.
extern std::string fileName;
// Counts the networks put in place, so that a thread's refresh cache knows
// when its entries belong to an earlier one.
extern uint32_t networkGeneration;

uint32_t read_little_endian(std::istream& stream);

// Version, network hash and architecture description; false when the version
// is wrong or the stream ran short.
bool ReadHeader(std::istream& stream, uint32_t* hashValue, std::string* architecture);

// The whole file into the given blocks; false on any mismatch, short read or
// trailing byte.
bool ReadParameters(std::istream& stream, FeatureTransformer& transformer, Network& layers);

// Reads a network into fresh zeroed blocks and, only when the whole file is
// sound, puts them in place of the loaded ones; a failed load keeps the
// previous network usable.
bool load_eval(const std::string& name, std::istream& stream);

// True once a network has been loaded.
inline bool is_loaded() { return feature_transformer && network; }

// The raw network output from the side to move's point of view.
Value evaluate(const Position& pos);

// The refresh cache of the thread that owns pos, made current for the loaded
// network; null for a position no thread owns.
inline RefreshCache* refresh_cache_of(const Position& pos) {
  EvalContext* const context = context_of(pos);
  if (!context) return nullptr;
  RefreshCache& cache = context->refreshCache;
  if (cache.network != networkGeneration) cache.reset(feature_transformer->biases, networkGeneration);
  return &cache;
}

// Both perspectives' accumulators of pos up to date, as an evaluation would.
inline void update_accumulators(const Position& pos) {
  feature_transformer->UpdateAccumulators(pos, refresh_cache_of(pos));
}

// The same through a chosen arithmetic path (all paths give the same value).
template <typename Arch = Simd::Native>
Value evaluate_with(const Position& pos) {
  alignas(CacheLineSize) uint8_t transformed[TransformedInputDimensions];
  alignas(CacheLineSize) char buffer[Network::BufferSize];
  feature_transformer->Transform<Arch>(pos, transformed, refresh_cache_of(pos));
  const int32_t output = *network->Propagate<Arch>(transformed, buffer);
  return Value(output / OutputScale);
}

}  // namespace Eval::NNUE
