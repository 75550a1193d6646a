// Float model of the HalfKP network, its quantisation and the file export.
#pragma once

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/training_data.h"
#include "eval/dispatch.h"
#include "eval/evaluate.h"
#include "eval/nnue/features/half_kp.h"
#include "eval/nnue/network_file.h"
#include "eval/nnue/nnue_architecture.h"
#include "training/compensated_rounding.h"

namespace Training {

constexpr int FeatureCount = int(Eval::NNUE::Features::FeatureCount);  // 41024
// Training adds one shared row per (piece, square) whatever the king square,
// so that what is learnt about a piece on a square serves every king square;
// the export folds these rows into the real ones.
constexpr int PieceSquareCount = int(Eval::NNUE::Features::PieceSquareCount);  // 641
constexpr int TrainingRows = FeatureCount + PieceSquareCount;
constexpr int HalfDims = Eval::NNUE::TransformedFeatureDimensions;  // 256
constexpr int L1Inputs = 2 * HalfDims;
constexpr int L1Size = Eval::NNUE::HiddenDimensions;  // 32
constexpr int L2Size = Eval::NNUE::HiddenDimensions;

// Integer scales of the engine's arithmetic: transformer outputs 0..127 stand
// for 0..1, hidden weights are multiplied by 64 (the engine shifts by 6), and
// the network output is divided by 16.
constexpr float ActivationScale = 127.f;
constexpr float HiddenWeightScale = 64.f;
constexpr float OutputDivisor = float(Eval::NNUE::OutputScale);  // 16
// A float output of 1 means this many internal units before the dispatch's
// material scaling.
constexpr float OutputScale = 600.f;
constexpr float OutputWeightScale = OutputScale * OutputDivisor / ActivationScale;

// Parameter bounds that keep every quantised value inside its integer type.
constexpr float FtClip = 32767.f / ActivationScale / 2.f;
constexpr float HiddenClip = 127.f / HiddenWeightScale;
constexpr float OutputClip = 127.f / OutputWeightScale;
constexpr float BiasClip = 1.0e4f;

inline int orient(Color perspective, int s) { return perspective == White ? s : s ^ 63; }

// Feature base of a piece seen from a perspective: own pieces first, then the opponent's.
inline int piece_base(Color perspective, Piece pc) {
  const int kind = type_of(pc);
  return (color_of(pc) == perspective ? 1 : 65) + 128 * (kind - 1);
}

struct ModelActivations {
  int features[2][64];
  int featureCount[2];
  float acc[L1Inputs], x[L1Inputs];
  float h1Pre[L1Size], h1[L1Size];
  float h2Pre[L2Size], h2[L2Size];
  float output;        // before the scaling by OutputScale
  float materialScale;  // the dispatch's material scaling times its fifty-move damping
};

// The dispatch's damping of every evaluation as the fifty-move counter grows.
inline float fifty_move_damping(const Record& r) { return float(std::max(0, 100 - int(r.rule50))) / 100.f; }

// Material scaling of the network output, as the dispatch applies it.
inline float material_scale(const Record& r) {
  Value nonPawnMaterial = 0;
  int pawns = 0;
  for_each_piece(r, [&](Piece pc, Square) {
    if (type_of(pc) == Pawn) ++pawns;
    else if (type_of(pc) != King) nonPawnMaterial += PieceValue[MG][pc];
  });
  return float(Eval::network_scale(nonPawnMaterial, pawns, std::min(int(r.rule50), 100))) / 1024.f;
}

// A dot product in sixteen running sums, which the compiler keeps in vector
// registers: with one sum every addition would wait for the one before.
constexpr int DotLanes = 16;
static_assert(L1Inputs % DotLanes == 0 && L1Size % DotLanes == 0);
inline float dot(const float* a, const float* b, int n) {
  float part[DotLanes] = {};
  for (int j = 0; j < n; j += DotLanes)
    for (int k = 0; k < DotLanes; ++k) part[k] += a[j + k] * b[j + k];
  float s = 0;
  for (float p : part) s += p;
  return s;
}

// Dense weights as the forward pass reads them: the model's own floats, or
// their copies on the export's integer grid.
struct DenseWeights {
  const float *ftBias, *w1, *w2, *w3;
};

// x rounded to the nearest multiple of 1 / scale, as the export rounds it.
inline float on_grid(float x, float scale) { return std::nearbyint(x * scale) / scale; }

struct Model {
  std::vector<float> ft = std::vector<float>(size_t(TrainingRows) * HalfDims);
  std::vector<float> ftBias = std::vector<float>(HalfDims);
  std::vector<float> w1 = std::vector<float>(L1Size * L1Inputs), b1 = std::vector<float>(L1Size);
  std::vector<float> w2 = std::vector<float>(L2Size * L1Size), b2 = std::vector<float>(L2Size);
  std::vector<float> w3 = std::vector<float>(L2Size);
  float b3 = 0;

  // Training on the grid: the forward pass reads every weight as the export
  // rounds it, and the gradients pass through the rounding to the float
  // weights unchanged. Otherwise rounding at export costs the network as much
  // as a round of training gains, since nothing taught it to live with the
  // engine's integers. Call refresh_grid() after every change of the weights.
  void train_on_grid(bool on) {
    onGrid = on;
    refresh_grid();
  }

  void refresh_grid() {
    if (!onGrid) return;
    auto round_all = [](const std::vector<float>& from, std::vector<float>& to, float scale) {
      to.resize(from.size());
      for (size_t i = 0; i < from.size(); ++i) to[i] = on_grid(from[i], scale);
    };
    round_all(ftBias, ftBiasGrid, ActivationScale);
    round_all(w1, w1Grid, HiddenWeightScale);
    round_all(w2, w2Grid, HiddenWeightScale);
    round_all(w3, w3Grid, OutputWeightScale);
  }

  DenseWeights dense_weights() const {
    if (onGrid) return {ftBiasGrid.data(), w1Grid.data(), w2Grid.data(), w3Grid.data()};
    return {ftBias.data(), w1.data(), w2.data(), w3.data()};
  }

  void init(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> ftDist(-0.05f, 0.05f);
    // The shared rows start random and the king-square rows at zero: a row
    // whose king square the data rarely shows then adds little of its own, where
    // random starting values would stay on as noise.
    for (size_t i = 0; i < ft.size(); ++i) ft[i] = i < size_t(FeatureCount) * HalfDims ? 0.f : ftDist(rng);
    std::fill(ftBias.begin(), ftBias.end(), 0.1f);
    auto fill = [&](std::vector<float>& w, int inputs) {
      std::uniform_real_distribution<float> d(-1.f / std::sqrt(float(inputs)), 1.f / std::sqrt(float(inputs)));
      for (auto& x : w) x = d(rng);
    };
    fill(w1, L1Inputs), fill(w2, L1Size), fill(w3, L2Size);
    std::fill(b1.begin(), b1.end(), 0.1f);
    std::fill(b2.begin(), b2.end(), 0.1f);
    b3 = 0;
  }

  // The features of both perspectives, the side to move's first. A mirrored
  // record is read with files a and h swapped: records carry no castling
  // rights, so the mirrored position is just as real and doubles the data.
  static void collect_features(const Record& r, ModelActivations& a, bool mirrored) {
    const int fileFlip = mirrored ? 7 : 0;
    Square kings[2] = {SqA1, SqA1};
    for_each_piece(r, [&](Piece pc, Square s) {
      if (type_of(pc) == King) kings[color_of(pc)] = Square(int(s) ^ fileFlip);
    });
    for (int half = 0; half < 2; ++half) {
      const Color p = half == 0 ? Color(r.toMove) : ~Color(r.toMove);
      const int kingIndex = PieceSquareCount * orient(p, kings[p]);
      a.featureCount[half] = 0;
      for_each_piece(r, [&](Piece pc, Square s) {
        if (type_of(pc) == King || a.featureCount[half] >= 64) return;
        const int pieceSquare = orient(p, int(s) ^ fileFlip) + piece_base(p, pc);
        a.features[half][a.featureCount[half]++] = pieceSquare + kingIndex;
        a.features[half][a.featureCount[half]++] = FeatureCount + pieceSquare;
      });
    }
  }

  // Float evaluation in internal units from the side to move's view, as the
  // dispatch returns it: scaled by material, plus the tempo, damped by the
  // fifty-move counter (the labels are damped search scores, so an undamped
  // model would learn the damping and the engine would apply it twice).
  float forward(const Record& r, ModelActivations& a, bool mirrored = false) const {
    const float raw = raw_output(r, a, mirrored);
    const float damping = fifty_move_damping(r);
    a.materialScale = material_scale(r) * damping;
    return raw * a.materialScale + float(Eval::Tempo) * damping;
  }

  // The network output before the dispatch's scaling: what the engine's
  // integer network returns after its division by 16.
  float raw_output(const Record& r, ModelActivations& a, bool mirrored = false) const {
    collect_features(r, a, mirrored);
    const DenseWeights w = dense_weights();
    for (int half = 0; half < 2; ++half) {
      float* acc = a.acc + half * HalfDims;
      std::copy(w.ftBias, w.ftBias + HalfDims, acc);
      // Features come in pairs, a king-square row and its shared row, which
      // the export folds into one integer row.
      for (int k = 0; k < a.featureCount[half]; k += 2) {
        const float* row = &ft[size_t(a.features[half][k]) * HalfDims];
        const float* shared = &ft[size_t(a.features[half][k + 1]) * HalfDims];
        if (onGrid)
          for (int j = 0; j < HalfDims; ++j) acc[j] += on_grid(row[j] + shared[j], ActivationScale);
        else
          for (int j = 0; j < HalfDims; ++j) acc[j] += row[j] + shared[j];
      }
    }
    for (int j = 0; j < L1Inputs; ++j) a.x[j] = std::clamp(a.acc[j], 0.f, 1.f);
    for (int i = 0; i < L1Size; ++i) {
      const float s = b1[i] + dot(&w.w1[i * L1Inputs], a.x, L1Inputs);
      a.h1Pre[i] = s, a.h1[i] = std::clamp(s, 0.f, 1.f);
    }
    for (int i = 0; i < L2Size; ++i) {
      const float s = b2[i] + dot(&w.w2[i * L1Size], a.h1, L1Size);
      a.h2Pre[i] = s, a.h2[i] = std::clamp(s, 0.f, 1.f);
    }
    float y = b3;
    for (int j = 0; j < L2Size; ++j) y += w.w3[j] * a.h2[j];
    a.output = y;
    return y * OutputScale;
  }

  bool save(const std::string& path) const {
    std::ofstream out(path + ".tmp", std::ios::binary);
    auto put = [&](const std::vector<float>& v) { out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(float))); };
    put(ft), put(ftBias), put(w1), put(b1), put(w2), put(b2), put(w3);
    out.write(reinterpret_cast<const char*>(&b3), sizeof b3);
    out.close();
    return out && std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
  }

  bool load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    auto get = [&](std::vector<float>& v) { in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(float))); };
    get(ft), get(ftBias), get(w1), get(b1), get(w2), get(b2), get(w3);
    in.read(reinterpret_cast<char*>(&b3), sizeof b3);
    return bool(in);
  }

  // The model of an exported network: its values become the king-square rows
  // and the shared rows start at zero, so that training can go on from a
  // network whose float model is gone.
  bool load_network(const std::string& path) {
    Eval::NNUE::NetworkWeights w;
    if (!Eval::NNUE::load_network(path, w)) return false;
    for (size_t i = 0; i < w.transformerWeights.size(); ++i) ft[i] = float(w.transformerWeights[i]) / ActivationScale;
    std::fill(ft.begin() + size_t(FeatureCount) * HalfDims, ft.end(), 0.f);
    for (int j = 0; j < HalfDims; ++j) ftBias[j] = float(w.transformerBiases[j]) / ActivationScale;
    const float hiddenBiasScale = ActivationScale * HiddenWeightScale;
    const float halfStep = 0.5f / ActivationScale;
    for (int i = 0; i < L1Size; ++i) b1[i] = float(w.biases1[i]) / hiddenBiasScale - halfStep;
    for (size_t i = 0; i < w1.size(); ++i) w1[i] = float(w.weights1[i]) / HiddenWeightScale;
    for (int i = 0; i < L2Size; ++i) b2[i] = float(w.biases2[i]) / hiddenBiasScale - halfStep;
    for (size_t i = 0; i < w2.size(); ++i) w2[i] = float(w.weights2[i]) / HiddenWeightScale;
    for (int i = 0; i < L2Size; ++i) w3[i] = float(w.weights3[i]) / OutputWeightScale;
    b3 = float(w.bias3) / (OutputScale * OutputDivisor);
    return true;
  }

  // The model as the engine computes it: shared rows folded into the real
  // ones and every parameter rounded to its integer step.
  Model quantised() const {
    Model m = *this;
    m.onGrid = false;  // its weights are on the grid themselves
    auto step = [](float x, float scale, int lo, int hi) {
      return float(std::clamp(int(std::lround(x * scale)), lo, hi)) / scale;
    };
    for (int f = 0; f < FeatureCount; ++f)
      for (int j = 0; j < HalfDims; ++j) {
        const size_t i = size_t(f) * HalfDims + j;
        m.ft[i] = step(ft[i] + ft[size_t(FeatureCount + f % PieceSquareCount) * HalfDims + j], ActivationScale,
                       -32768, 32767);
      }
    std::fill(m.ft.begin() + size_t(FeatureCount) * HalfDims, m.ft.end(), 0.f);
    for (auto& b : m.ftBias) b = step(b, ActivationScale, -32768, 32767);
    for (auto& w : m.w1) w = step(w, HiddenWeightScale, -127, 127);
    for (auto& w : m.w2) w = step(w, HiddenWeightScale, -127, 127);
    for (auto& w : m.w3) w = step(w, OutputWeightScale, -127, 127);
    m.round_biases();
    return m;
  }

  // Rounding the hidden and output weights moves every neuron's input by an
  // amount fixed by the weights, and through the clipped activations these
  // shifts add up to an offset of the whole output: 20 internal units in the
  // side to move's favour on one network, which cost it about 50 Elo. On a
  // sample of positions, each hidden layer in turn is rounded with its errors
  // compensated on the inputs the rounded layers before it give, and each
  // layer's biases are moved so that the rounded model's mean inputs match
  // this model's. A model trained on the grid has learnt its biases through
  // the rounding: moving them towards its float weights' means would undo that.
  Model quantised(const std::vector<Record>& sample) const {
    Model m = quantised();
    if (sample.empty() || onGrid) return m;
    // Mean inputs of the first and second hidden layers and of the output.
    using LayerMeans = std::vector<std::vector<double>>;
    auto layer_means = [&](const Model& model) {
      LayerMeans means{std::vector<double>(L1Size), std::vector<double>(L2Size), std::vector<double>(1)};
      ModelActivations a;
      for (const Record& r : sample) {
        model.raw_output(r, a);
        for (int i = 0; i < L1Size; ++i) means[0][i] += a.h1Pre[i];
        for (int i = 0; i < L2Size; ++i) means[1][i] += a.h2Pre[i];
        means[2][0] += a.output;
      }
      for (auto& layer : means)
        for (double& x : layer) x /= double(sample.size());
      return means;
    };
    // Second moments of a hidden layer's inputs in the rounded model.
    auto input_moments = [&](int layer) {
      const int n = layer == 0 ? L1Inputs : L1Size;
      std::vector<double> moments(size_t(n) * n, 0.0);
      ModelActivations a;
      for (const Record& r : sample) {
        m.raw_output(r, a);
        const float* x = layer == 0 ? a.x : a.h1;
        for (int i = 0; i < n; ++i)
          if (x[i] != 0.f)
            for (int j = 0; j < n; ++j) moments[size_t(i) * n + j] += double(x[i]) * x[j];
      }
      for (double& v : moments) v /= double(sample.size());
      return moments;
    };
    const LayerMeans target = layer_means(*this);
    auto correct_biases = [&](int layer) {
      float* biases[3] = {m.b1.data(), m.b2.data(), &m.b3};
      const LayerMeans rounded = layer_means(m);  // with the layers before corrected
      for (size_t i = 0; i < target[layer].size(); ++i) biases[layer][i] += float(target[layer][i] - rounded[layer][i]);
    };
    m.w1 = w1;
    round_compensating(m.w1, L1Inputs, input_moments(0), HiddenWeightScale, 127);
    correct_biases(0);
    m.w2 = w2;
    round_compensating(m.w2, L1Size, input_moments(1), HiddenWeightScale, 127);
    correct_biases(1);
    correct_biases(2);
    m.round_biases();
    return m;
  }

  // Writes a model whose parameters are on their integer steps, as quantised()
  // leaves them, in the engine's file format.
  bool write_network(const std::string& path) const {
    const Model& m = *this;
    auto whole = [](float v, float scale) { return std::lround(v * scale); };
    Eval::NNUE::NetworkWeights w;
    w.description = "HalfKP(Friend)[41024->256x2]->32->32->1 trained by nnue_train";
    for (int j = 0; j < HalfDims; ++j) w.transformerBiases[j] = int16_t(whole(m.ftBias[j], ActivationScale));
    for (size_t i = 0; i < w.transformerWeights.size(); ++i) w.transformerWeights[i] = int16_t(whole(m.ft[i], ActivationScale));
    // The hidden biases carry half a step so that the engine's flooring shift
    // rounds to nearest.
    const float hiddenBiasScale = ActivationScale * HiddenWeightScale;
    const float halfStep = 0.5f / ActivationScale;
    for (int i = 0; i < L1Size; ++i) w.biases1[i] = int32_t(whole(m.b1[i] + halfStep, hiddenBiasScale));
    for (size_t i = 0; i < w.weights1.size(); ++i) w.weights1[i] = int8_t(whole(m.w1[i], HiddenWeightScale));
    for (int i = 0; i < L2Size; ++i) w.biases2[i] = int32_t(whole(m.b2[i] + halfStep, hiddenBiasScale));
    for (size_t i = 0; i < w.weights2.size(); ++i) w.weights2[i] = int8_t(whole(m.w2[i], HiddenWeightScale));
    w.bias3 = int32_t(whole(m.b3, OutputScale * OutputDivisor));
    for (int i = 0; i < L2Size; ++i) w.weights3[i] = int8_t(whole(m.w3[i], OutputWeightScale));
    return Eval::NNUE::save_network(path, w);
  }

 private:
  bool onGrid = false;
  std::vector<float> ftBiasGrid, w1Grid, w2Grid, w3Grid;

  void round_biases() {
    auto step = [](float x, float scale) {
      return float(std::clamp(std::lround(double(x) * scale), long(INT32_MIN / 2), long(INT32_MAX / 2))) / scale;
    };
    const float hiddenBiasScale = ActivationScale * HiddenWeightScale;
    for (auto& b : b1) b = step(b, hiddenBiasScale);
    for (auto& b : b2) b = step(b, hiddenBiasScale);
    b3 = step(b3, OutputScale * OutputDivisor);
  }
};

}  // namespace Training
