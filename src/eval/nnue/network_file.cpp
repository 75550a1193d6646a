/*
 * Converts NetworkWeights to and from the binary network file, both directions using one field
 * order: header, transformer hash and arrays, layer stack hash, then the layers from input to
 * output. The file stores no array lengths, so the vectors' sizes decide how many bytes each step
 * moves. The path functions open a file and hand it to the stream functions.
 */
#include "eval/nnue/network_file.h"

#include <cstdio>
#include <fstream>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/nnue_common.h"

namespace Eval::NNUE {

namespace {

// Checked before any byte is written, because one array of the wrong length would shift every
// field after it.
bool has_shape(const NetworkWeights& w) {
  using W = NetworkWeights;
  return w.transformerBiases.size() == std::size_t(W::HalfDimensions) &&
         w.transformerWeights.size() == W::InputDimensions * W::HalfDimensions &&
         w.biases1.size() == std::size_t(W::Hidden) && w.weights1.size() == std::size_t(W::Hidden * W::Inputs1) &&
         w.biases2.size() == std::size_t(W::Hidden) && w.weights2.size() == std::size_t(W::Hidden * W::Hidden) &&
         w.weights3.size() == std::size_t(W::Hidden);
}

template <typename T>
void write_all(std::ostream& stream, const std::vector<T>& values) {
  write_little_endian(stream, values.data(), values.size());
}

// Reads as many values as the vector already holds and never resizes it, so callers must pass
// vectors sized for the architecture.
template <typename T>
void read_all(std::istream& stream, std::vector<T>& values) {
  read_little_endian(stream, values.data(), values.size());
}

}  // namespace

bool write_network(std::ostream& stream, const NetworkWeights& w) {
  if (!has_shape(w) || w.description.size() > UINT32_MAX) return false;
  write_little_endian(stream, Version);
  write_little_endian(stream, NetworkHash);
  write_little_endian(stream, uint32_t(w.description.size()));
  stream.write(w.description.data(), std::streamsize(w.description.size()));
  write_little_endian(stream, TransformerHash);
  write_all(stream, w.transformerBiases);
  write_all(stream, w.transformerWeights);
  write_little_endian(stream, LayerStackHash);
  write_all(stream, w.biases1);
  write_all(stream, w.weights1);
  write_all(stream, w.biases2);
  write_all(stream, w.weights2);
  write_little_endian(stream, w.bias3);
  write_all(stream, w.weights3);
  return bool(stream);
}

bool save_network(const std::string& path, const NetworkWeights& weights) {
  const std::string temporary = path + ".tmp";
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  bool written = file && write_network(file, weights);
  // Closing flushes what is still buffered, so a write error may surface only here; it has to be
  // checked before the rename.
  file.close();
  written = written && !file.fail();
  if (!written) {
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// Fields are overwritten as they are read, so a false return can leave w partly replaced.
bool read_network(std::istream& stream, NetworkWeights& w) {
  uint32_t hashValue;
  if (!ReadHeader(stream, &hashValue, &w.description) || hashValue != NetworkHash) return false;
  if (read_little_endian<uint32_t>(stream) != TransformerHash || !stream) return false;
  read_all(stream, w.transformerBiases);
  read_all(stream, w.transformerWeights);
  if (read_little_endian<uint32_t>(stream) != LayerStackHash || !stream) return false;
  read_all(stream, w.biases1);
  read_all(stream, w.weights1);
  read_all(stream, w.biases2);
  read_all(stream, w.weights2);
  w.bias3 = read_little_endian<int32_t>(stream);
  read_all(stream, w.weights3);
  // Reading exactly the last byte does not set the end-of-file flag, so a complete file is still
  // good here and only the peek meets the end.
  return stream.good() && stream.peek() == std::char_traits<char>::eof();
}

bool load_network(const std::string& path, NetworkWeights& weights) {
  std::ifstream file(path, std::ios::binary);
  return file && read_network(file, weights);
}

}  // namespace Eval::NNUE
