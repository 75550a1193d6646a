// Reading and checking network files: exact round trip, rejection of every
// malformed variant, and a failed load never replacing a good network.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/nnue_common.h"
#include "network_support.h"

namespace zelun_test {
namespace {

using namespace Eval::NNUE;

// The transformer section is a 4-byte hash, 256 biases and 41024 rows of 256 weights, two bytes
// per value: 21004804 bytes.
constexpr std::size_t TransformerBytes = 4 + 256 * 2 + 41024 * 256 * 2;
// The layer section is one 4-byte hash, then three layers with 32-bit biases and one-byte weights:
// 4 + 16512 + 1152 + 36 = 17704 bytes.
constexpr std::size_t LayerBytes = 4 + (32 * 4 + 32 * 512) + (32 * 4 + 32 * 32) + (4 + 32);

// Holds one generated network and its serialised bytes for the whole suite, because each copy is
// about 21 MB. Tests treat both as read-only and damage a copy, since a change here would leak
// into the tests that run later.
class NetworkFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_board_tables();
    weights = new NetworkWeights(make_network(7, WeightProfile::Typical));
    bytes = new std::string(network_bytes(*weights));
  }
  static void TearDownTestSuite() {
    delete weights;
    delete bytes;
  }

  // A known network whose value for the initial position tells it apart.
  static void load_marker_network() { ASSERT_TRUE(zelun_test::load_network(constant_network(16 * 77), "marker.nnue")); }
  // Calls the network directly, so the result depends on whichever network was loaded last. With
  // constant_network(16 * n) loaded it is n.
  static Value start_value() {
    Game game(StartFEN);
    return Eval::NNUE::evaluate(game.pos);
  }
  // Feeds bytes to the loader through memory instead of a disk file. The name matters too: the
  // loader records it in fileName even when the load fails.
  static bool load_bytes(const std::string& data, const std::string& name = "candidate.nnue") {
    std::istringstream in(data, std::ios::binary);
    return load_eval(name, in);
  }
  // Overwrites four bytes in place, lowest byte first as the format stores them. The data must
  // reach at least offset + 4 bytes, as nothing is appended.
  static void put32(std::string& data, std::size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[offset + i] = char((v >> (8 * i)) & 0xFF);
  }

  static inline NetworkWeights* weights = nullptr;
  static inline std::string* bytes = nullptr;
};

// The 12 bytes ahead of the description are three 32-bit fields: version, hash and description
// length. Read lowest byte first, the eight compared bytes are 0x7AF32F16 and 0x3E5AA6EE.
TEST_F(NetworkFile, LayoutIsTheDocumentedByteCount) {
  EXPECT_EQ(bytes->size(), 12 + weights->description.size() + TransformerBytes + LayerBytes);
  EXPECT_EQ(std::memcmp(bytes->data(), "\x16\x2F\xF3\x7A\xEE\xA6\x5A\x3E", 8), 0) << "little-endian version and hash";
}

TEST_F(NetworkFile, LoadedParametersEqualTheFile) {
  ASSERT_TRUE(load_bytes(*bytes, "round-trip.nnue"));
  EXPECT_EQ(fileName, "round-trip.nnue");
  // std::equal takes its length from the generated vectors, so the engine's arrays must be at
  // least that long.
  const auto& ft = *feature_transformer;
  EXPECT_TRUE(std::equal(weights->transformerBiases.begin(), weights->transformerBiases.end(), ft.biases));
  EXPECT_TRUE(std::equal(weights->transformerWeights.begin(), weights->transformerWeights.end(), ft.weights));
  // The engine's network object is its output layer, and the others are reached backwards. Two
  // previousLayer steps lead from one layer with parameters to the next, passing over the layer
  // between them.
  const auto& out = *network;
  const auto& l2 = out.previousLayer.previousLayer;
  const auto& l1 = l2.previousLayer.previousLayer;
  EXPECT_TRUE(std::equal(weights->biases1.begin(), weights->biases1.end(), l1.biases));
  EXPECT_TRUE(std::equal(weights->weights1.begin(), weights->weights1.end(), l1.weights));
  EXPECT_TRUE(std::equal(weights->biases2.begin(), weights->biases2.end(), l2.biases));
  EXPECT_TRUE(std::equal(weights->weights2.begin(), weights->weights2.end(), l2.weights));
  EXPECT_EQ(weights->bias3, out.biases[0]);
  EXPECT_TRUE(std::equal(weights->weights3.begin(), weights->weights3.end(), out.weights));
  // Alignment is checked on the live objects after a load: 4096 bytes for the transformer and 64
  // for the layers.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(feature_transformer.get()) % 4096, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(network.get()) % 64, 0u);
}

TEST_F(NetworkFile, HeaderGivesHashAndDescription) {
  std::istringstream in(*bytes, std::ios::binary);
  uint32_t hash = 0;
  std::string description;
  ASSERT_TRUE(ReadHeader(in, &hash, &description));
  EXPECT_EQ(hash, 0x3E5AA6EEu);
  EXPECT_EQ(description, weights->description);
}

// The description is the only part of variable size, so its length shifts the offset of everything
// after it. A parameter read from the wrong place would show up as a value other than 80 / 16 = 5.
TEST_F(NetworkFile, AnyDescriptionLengthIsAccepted) {
  for (const std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(100000)}) {
    NetworkWeights w = constant_network(16 * 5);
    w.description.assign(length, 'x');
    EXPECT_TRUE(zelun_test::load_network(w)) << "description of " << length << " bytes";
    EXPECT_EQ(start_value(), 5);
  }
}

// One way to spoil a good file. The edit receives the offset just past the description, which is
// where the transformer hash starts; the label appears in failure messages.
struct Corruption {
  const char* what;
  std::function<void(std::string&, std::size_t descriptionEnd)> apply;
};

TEST_F(NetworkFile, MalformedFilesAreRejectedAndTheLoadedNetworkStays) {
  // Offset of the layer hash. With the 19-character description it is 12 + 19 + 21004804 =
  // 21004835.
  const std::size_t layerHash = 12 + weights->description.size() + TransformerBytes;
  // The cases follow the file from front to back: wrong fields first, then cuts in each section,
  // then surplus data. The transformer cut keeps an odd number of weight bytes, so it splits a
  // 16-bit weight in half. The last two cases hold a complete valid network, so they are refused
  // only if the loader also insists that the data ends there.
  const Corruption cases[] = {
      {"wrong version", [](std::string& d, std::size_t) { put32(d, 0, 0x7AF32F17); }},
      {"wrong network hash", [](std::string& d, std::size_t) { put32(d, 4, 0x3E5AA6EF); }},
      {"wrong transformer hash", [](std::string& d, std::size_t end) { put32(d, end, 0x5D69D7B9); }},
      {"wrong layer hash", [&](std::string& d, std::size_t) { put32(d, layerHash, 0); }},
      {"description longer than the file", [](std::string& d, std::size_t) { put32(d, 8, 0xFFFFFFFF); }},
      {"empty file", [](std::string& d, std::size_t) { d.clear(); }},
      {"cut inside the header", [](std::string& d, std::size_t) { d.resize(6); }},
      {"cut inside the description", [](std::string& d, std::size_t end) { d.resize(end - 2); }},
      {"cut inside the transformer weights", [](std::string& d, std::size_t end) { d.resize(end + 4 + 512 + 1000001); }},
      {"cut inside the layer weights", [&](std::string& d, std::size_t) { d.resize(layerHash + 4 + 128 + 900); }},
      {"last byte missing", [](std::string& d, std::size_t) { d.pop_back(); }},
      {"one byte too many", [](std::string& d, std::size_t) { d.push_back('\0'); }},
      {"a second network appended", [](std::string& d, std::size_t) { d += std::string(d); }},
  };
  // Loaded once, ahead of all cases. If a broken file got through and replaced it, the value would
  // stop being 77 for that case and for those after it.
  load_marker_network();
  for (const Corruption& c : cases) {
    // Each case starts from a fresh copy, so damage does not add up.
    std::string data = *bytes;
    c.apply(data, 12 + weights->description.size());
    EXPECT_FALSE(load_bytes(data, "broken.nnue")) << c.what;
    EXPECT_EQ(fileName, "broken.nnue") << c.what;
    EXPECT_EQ(start_value(), 77) << c.what << ": the previous network must stay in use";
  }
}

// Random damage to the header and random cuts anywhere: no crash, and a
// rejected file leaves the previous network in place.
TEST_F(NetworkFile, DamagedFilesNeverCrash) {
  const std::size_t descriptionEnd = 12 + weights->description.size();
  // Start offsets of the five 32-bit fields: version, network hash, description length,
  // transformer hash and layer hash.
  const std::size_t structural[] = {0, 4, 8, descriptionEnd, descriptionEnd + TransformerBytes};
  load_marker_network();
  Rng rng(2024);
  // Even rounds damage one field byte and odd rounds cut the file, twelve of each. The fixed seed
  // makes a failing round repeatable.
  for (int round = 0; round < 24; ++round) {
    std::string data = *bytes;
    if (round % 2 == 0) {
      // Picks a field, then one of its four bytes. Field 2 with byte 3 gives offset 11, the
      // highest byte of the description length.
      const std::size_t field = structural[rng.below(5)] + std::size_t(rng.below(4));
      // The mask is 1 to 255, never 0, so the byte really changes.
      data[field] = char(data[field] ^ (1 + rng.below(255)));
    } else
      data.resize(std::size_t(rng.next() % data.size()));
    // Acceptance is not counted as a failure here, but it replaces the marker network, which must
    // be loaded again or the check for 77 would fail in later rounds.
    if (load_bytes(data))
      load_marker_network();
    else
      EXPECT_EQ(start_value(), 77) << "round " << round;
  }
}

// Covers the path through a real file on disk, which the in-memory tests leave out. The value 192
// / 16 = 12 shows that the saved network is the one in use.
TEST_F(NetworkFile, SavedFileLoadsBack) {
  const std::string path = ::testing::TempDir() + "saved_network.nnue";
  ASSERT_TRUE(save_network(path, constant_network(16 * 12)));
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(load_eval(path, file));
  EXPECT_EQ(start_value(), 12);
  std::remove(path.c_str());
}

TEST_F(NetworkFile, WriterRefusesMisshapenParameters) {
  NetworkWeights w = constant_network(0);
  // Leaves 1023 of the 32 * 32 = 1024 weights. Written out, such a network would shift everything
  // behind the gap by one byte, so the writer has to report failure.
  w.weights2.pop_back();
  std::ostringstream out;
  EXPECT_FALSE(write_network(out, w));
  EXPECT_FALSE(save_network(::testing::TempDir() + "no/such/folder/net.nnue", constant_network(0)));
}

}  // namespace
}  // namespace zelun_test
