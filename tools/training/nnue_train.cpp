// Trains a HalfKP 41024 -> 256x2 -> 32 -> 32 -> 1 network from training
// records and exports it in the engine's network file format.
//
// The float model is built so that quantisation reproduces the engine's integer
// arithmetic: transformer values scaled by 127 into int16, hidden weights by 64
// into int8 (undone by the engine's shift of 6), the output divided by 16, and
// the dispatch's material scaling applied to the output during training.
//
// Usage: nnue_train --data FILE [--data FILE ...] --out NET [options]
//   --scores FILE     records without a game result (unsettled positions):
//                     trained on the score alone whatever --lambda says
//   --epochs N        passes over the training data (default 10; 0 exports the
//                     starting model)
//   --batch N         positions per step (default 4096)
//   --lr X            Adam learning rate (default 0.001, decayed per epoch)
//   --lr-decay X      factor applied to the learning rate after each epoch (0.9)
//   --king-row-lr X   learning rate of the king-square transformer rows as a
//                     fraction of the others' (default 1): each such row
//                     sees only the positions with its king square, and a
//                     slower rate keeps their noise down
//   --lambda X        weight of the search score against the game result (0.75)
//   --score-scale X   internal units per logistic unit when scores become win
//                     expectations (default 600): smaller values weigh
//                     balanced positions more against lopsided ones
//   --threads N       worker threads (default: all cores)
//   --val N           held-out positions for the validation loss (default 1% of data)
//   --val-data FILE   validate on (at most --val of) this file's records instead
//                     of a share of the training records
//   --max N           use at most N positions
//   --seed N          shuffling and initialisation seed (default 1)
//   --checkpoint F    float model to start from and to save after every epoch
//   --start-net F     exported network to start from when there is no
//                     checkpoint: training goes on from the shipped net
//   --network-only 1  leave out positions the engine always gives to the
//                     classical evaluation (lopsided material, bare endings)
//   --output-shift X  moves the starting model's output by X internal units
//                     (with --epochs 0, re-exports a network so moved)
//   --output-scale X  multiplies the starting model's output by X, through
//                     the last layer's weights and bias (default 1)
//                     (neither applies again to a resumed checkpoint)
//   --rounded 1       train through the export's rounding: the forward pass
//                     reads every weight on its integer step, so the
//                     validation loss is the exported network's
//
// The loss of every epoch goes to a CSV file beside the network (NET with
// .csv for .nnue): epoch, learning rate, training loss, validation loss of
// the float model and of the exported network (rounded to the engine's
// integers), with a row 0 for the starting model.
// tools/training/plot_loss.sh draws it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_number.h"
#include "common/training_data.h"
#include "eval/dispatch.h"
#include "eval/evaluate.h"
#include "eval/psqt.h"
#include "training/nnue_model.h"

namespace {

using namespace Training;

struct Options {
  std::vector<std::string> dataFiles, scoreOnlyFiles;
  std::string outFile, checkpoint, startNet, valFile;
  int epochs = 10;
  int batch = 4096;
  double lr = 0.001, lrDecay = 0.9, lambda = 0.75, kingRowLr = 1, outputShift = 0, outputFactor = 1, scoreScale = 600;
  int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  long long val = -1, maxPositions = -1;
  unsigned seed = 1;
  bool networkOnly = false, rounded = false;
};

// "net.nnue" -> "net.csv"; other names get ".csv" appended.
std::string loss_file(const std::string& net) {
  const std::string ext = ".nnue";
  const bool hasExt = net.size() > ext.size() && net.compare(net.size() - ext.size(), ext.size(), ext) == 0;
  return (hasExt ? net.substr(0, net.size() - ext.size()) : net) + ".csv";
}

bool parse_args(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = next();
    if (!v) return false;
    bool ok = true;
    const auto number = [&](auto& field) { ok = parse_number(v, field); };
    int networkOnly = 0, rounded = 0;
    if (a == "--data") o.dataFiles.push_back(v);
    else if (a == "--scores") o.scoreOnlyFiles.push_back(v);
    else if (a == "--out") o.outFile = v;
    else if (a == "--epochs") number(o.epochs);
    else if (a == "--batch") number(o.batch), o.batch = std::max(1, o.batch);
    else if (a == "--lr") number(o.lr);
    else if (a == "--lr-decay") number(o.lrDecay);
    else if (a == "--king-row-lr") number(o.kingRowLr);
    else if (a == "--lambda") number(o.lambda);
    else if (a == "--score-scale") number(o.scoreScale);
    else if (a == "--threads") number(o.threads), o.threads = std::max(1, o.threads);
    else if (a == "--val") number(o.val);
    else if (a == "--val-data") o.valFile = v;
    else if (a == "--max") number(o.maxPositions);
    else if (a == "--seed") number(o.seed);
    else if (a == "--checkpoint") o.checkpoint = v;
    else if (a == "--start-net") o.startNet = v;
    else if (a == "--output-shift") number(o.outputShift);
    else if (a == "--output-scale") number(o.outputFactor);
    else if (a == "--network-only") number(networkOnly), o.networkOnly = networkOnly != 0;
    else if (a == "--rounded") number(rounded), o.rounded = rounded != 0;
    else return false;
    if (!ok) return false;
  }
  return !(o.dataFiles.empty() && o.scoreOnlyFiles.empty()) && !o.outFile.empty() && o.scoreScale > 0 &&
         std::isfinite(o.outputFactor) && o.outputFactor > 0 &&
         o.epochs >= 0;
}

// Whether the engine's dispatch would judge the record's position classically
// whatever the search: such positions teach the network nothing it will use.
bool classical_only(const Record& r) {
  Score psq = ScoreZero;
  int nonPawn = 0, pawns = 0;
  for_each_piece(r, [&](Piece pc, Square s) {
    psq += PSQT::psq[pc][s];
    if (type_of(pc) == Pawn) ++pawns;
    else if (type_of(pc) != King) nonPawn += PieceValue[MG][pc];
  });
  if (Eval::strong_classical(Value(nonPawn), pawns)) return true;
  return Eval::large_imbalance(std::abs(eg_value(psq)), Value(nonPawn), r.rule50) &&
         !Eval::close_verdict(Value(r.score), r.rule50);
}

// In memory, a record's first reserved byte marks it as having no game result.
constexpr uint8_t ScoreOnly = 1;
bool score_only(const Record& r) { return r.reserved[0] == ScoreOnly; }

// Files paired with whether their records are trained on the score alone.
using FileList = std::vector<std::pair<std::string, bool>>;

// The records of the files, up to maxPositions (0: all); false, said on the
// error stream, when a file cannot be opened, is not a file of whole records,
// or holds no position at all.
bool load_records(const FileList& files, const Options& o, long long maxPositions, std::vector<Record>& records) {
  records.clear();
  const auto full = [&] { return maxPositions > 0 && (long long)records.size() >= maxPositions; };
  for (const auto& [f, scoresOnly] : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::cerr << "cannot open " << f << "\n";
      return false;
    }
    if (!Training::whole_record_file(f)) {
      std::cerr << f << " is no file of whole " << sizeof(Record) << "-byte records\n";
      return false;
    }
    Record r;
    long long implausible = 0, read = 0;
    while (in.read(reinterpret_cast<char*>(&r), sizeof r)) {
      ++read;
      if (!plausible(r)) {
        ++implausible;
        continue;
      }
      if (o.networkOnly && classical_only(r)) continue;
      r.reserved[0] = scoresOnly ? ScoreOnly : 0;
      records.push_back(r);
      if (full()) break;
    }
    if (implausible) std::cerr << f << ": skipped " << implausible << " records that hold no position\n";
    if (read == implausible) {
      std::cerr << f << " holds no position\n";
      return false;
    }
    if (full()) break;
  }
  return true;
}

// Gradients of one worker over its share of a batch.
struct Gradients {
  std::vector<float> ft;          // dense, only touched rows are non-zero
  std::vector<uint8_t> touched;   // per feature row
  std::vector<int> touchedRows;
  float ftBias[HalfDims];
  float w1[L1Size * L1Inputs], b1[L1Size];
  float w2[L2Size * L1Size], b2[L2Size];
  float w3[L2Size], b3;
  double loss;

  Gradients() : ft(size_t(TrainingRows) * HalfDims, 0.f), touched(TrainingRows, 0) { clear_dense(); }

  void clear_dense() {
    std::memset(ftBias, 0, sizeof ftBias);
    std::memset(w1, 0, sizeof w1), std::memset(b1, 0, sizeof b1);
    std::memset(w2, 0, sizeof w2), std::memset(b2, 0, sizeof b2);
    std::memset(w3, 0, sizeof w3), b3 = 0, loss = 0;
  }
};

float sigmoid(float x) { return 1.f / (1.f + std::exp(-x)); }

// How a record's score and result become the target: the score's weight
// against the result, and the internal units per logistic unit.
struct LossShape {
  float lambda, scoreScale;
};

// Forward and, when g is given, backward pass of one record. Returns its loss.
float run_record(const Model& m, const Record& r, LossShape shape, Gradients* g, bool mirrored = false) {
  ModelActivations a;
  const float v = m.forward(r, a, mirrored);
  const DenseWeights w = m.dense_weights();

  const float p = sigmoid(v / shape.scoreScale);
  const float lambda = score_only(r) ? 1.f : shape.lambda;
  const float target = lambda * sigmoid(float(r.score) / shape.scoreScale) +
                       (1.f - lambda) * (float(r.result) + 1.f) * 0.5f;
  const float diff = p - target;
  if (!g) return diff * diff;

  // Back through the loss and the material scaling to the float output.
  const float dy = 2.f * diff * p * (1.f - p) / shape.scoreScale * OutputScale * a.materialScale;

  float dh2[L2Size], dh1[L1Size], dx[L1Inputs];
  g->b3 += dy;
  for (int i = 0; i < L2Size; ++i) {
    g->w3[i] += dy * a.h2[i];
    dh2[i] = (a.h2Pre[i] > 0.f && a.h2Pre[i] < 1.f) ? dy * w.w3[i] : 0.f;
  }
  std::fill(dh1, dh1 + L1Size, 0.f);
  for (int i = 0; i < L2Size; ++i) {
    if (dh2[i] == 0.f) continue;
    g->b2[i] += dh2[i];
    const float* wi = &w.w2[i * L1Size];
    float* gw = &g->w2[i * L1Size];
    for (int j = 0; j < L1Size; ++j) gw[j] += dh2[i] * a.h1[j], dh1[j] += dh2[i] * wi[j];
  }
  for (int j = 0; j < L1Size; ++j)
    if (!(a.h1Pre[j] > 0.f && a.h1Pre[j] < 1.f)) dh1[j] = 0.f;

  std::fill(dx, dx + L1Inputs, 0.f);
  for (int i = 0; i < L1Size; ++i) {
    if (dh1[i] == 0.f) continue;
    g->b1[i] += dh1[i];
    const float* wi = &w.w1[i * L1Inputs];
    float* gw = &g->w1[i * L1Inputs];
    for (int j = 0; j < L1Inputs; ++j) gw[j] += dh1[i] * a.x[j], dx[j] += dh1[i] * wi[j];
  }
  for (int j = 0; j < L1Inputs; ++j)
    if (!(a.acc[j] > 0.f && a.acc[j] < 1.f)) dx[j] = 0.f;

  // Both halves share the transformer: the side to move's features feed the
  // first half, the other side's the second.
  for (int half = 0; half < 2; ++half) {
    const float* d = dx + half * HalfDims;
    for (int j = 0; j < HalfDims; ++j) g->ftBias[j] += d[j];
    for (int k = 0; k < a.featureCount[half]; ++k) {
      const int f = a.features[half][k];
      float* row = &g->ft[size_t(f) * HalfDims];
      for (int j = 0; j < HalfDims; ++j) row[j] += d[j];
      if (!g->touched[f]) g->touched[f] = 1, g->touchedRows.push_back(f);
    }
  }
  return diff * diff;
}

// Adam with lazy updates for the sparse transformer rows.
struct Adam {
  std::vector<float> m, v;
  explicit Adam(size_t n) : m(n, 0.f), v(n, 0.f) {}

  void step(float* param, const float* grad, size_t offset, size_t n, float lr, float clip) {
    constexpr float beta1 = 0.9f, beta2 = 0.999f, eps = 1e-8f;
    for (size_t i = 0; i < n; ++i) {
      float& mi = m[offset + i];
      float& vi = v[offset + i];
      mi = beta1 * mi + (1 - beta1) * grad[i];
      vi = beta2 * vi + (1 - beta2) * grad[i] * grad[i];
      float p = param[i] - lr * mi / (std::sqrt(vi) + eps);
      param[i] = std::clamp(p, -clip, clip);
    }
  }
};

double validation_loss(const Model& m, const std::vector<Record>& recs, size_t begin, size_t end,
                       LossShape shape, int threads) {
  std::vector<double> part(threads, 0.0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (size_t i = begin + t; i < end; i += threads) part[t] += run_record(m, recs[i], shape, nullptr);
    });
  for (auto& th : pool) th.join();
  double sum = 0;
  for (double p : part) sum += p;
  return end > begin ? sum / double(end - begin) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_args(argc, argv, o)) {
    std::cerr << "usage: nnue_train --data FILE [--data FILE ...] [--scores FILE ...] --out NET [--epochs N] [--batch N]"
                 " [--lr X] [--lr-decay X] [--king-row-lr X] [--lambda X] [--score-scale X] [--threads N] [--val N] [--val-data FILE]"
                 " [--max N] [--seed N] [--checkpoint FILE] [--start-net NET] [--network-only 1] [--output-shift X] [--output-scale X]"
                 " [--rounded 1]\n";
    return 2;
  }

  PSQT::init();
  FileList files;
  for (const auto& f : o.dataFiles) files.emplace_back(f, false);
  for (const auto& f : o.scoreOnlyFiles) files.emplace_back(f, true);
  std::vector<Record> records;
  if (!load_records(files, o, o.maxPositions, records)) return 1;
  if (records.size() < 2) {
    std::cerr << "not enough training records (" << records.size() << ")\n";
    return 1;
  }

  // Held-out records go at the end. Positions of one game are alike, so a
  // split of the shuffled records flatters the validation loss; a file of
  // other games measures what the network really learnt.
  std::mt19937_64 rng(o.seed);
  std::shuffle(records.begin(), records.end(), rng);
  size_t valCount;
  if (o.valFile.empty()) {
    valCount = o.val >= 0 ? size_t(o.val) : std::max<size_t>(1, records.size() / 100);
    valCount = std::min(valCount, records.size() / 2);
  } else {
    std::vector<Record> held;
    if (!load_records({{o.valFile, false}}, o, o.val, held)) return 1;
    valCount = held.size();
    records.insert(records.end(), held.begin(), held.end());
  }
  const size_t trainCount = records.size() - valCount;
  std::cout << "training on " << trainCount << " positions, validating on " << valCount << std::endl;

  Model model;
  const bool resumed = !o.checkpoint.empty() && model.load(o.checkpoint);
  if (!resumed) {
    if (o.startNet.empty())
      model.init(o.seed);
    else if (!model.load_network(o.startNet)) {
      std::cerr << "cannot read network " << o.startNet << "\n";
      return 1;
    }
    // A resumed checkpoint already carries the shift and scale of its start:
    // applying them again would move the output twice.
    for (float& w : model.w3) w *= float(o.outputFactor);
    model.b3 = model.b3 * float(o.outputFactor) + float(o.outputShift) / OutputScale;
  } else if (o.outputFactor != 1 || o.outputShift != 0) {
    std::cout << "resuming " << o.checkpoint << ": its output is already shifted and scaled" << std::endl;
  }
  model.train_on_grid(o.rounded);

  // Positions on which the export corrects the offsets that rounding adds.
  constexpr size_t RoundingSampleSize = 30000;
  const std::vector<Record> roundingSample(records.begin(),
                                           records.begin() + std::min(trainCount, RoundingSampleSize));
  auto write_network = [&](const Model& exported) {
    if (exported.write_network(o.outFile)) return true;
    std::cerr << "cannot write " << o.outFile << "\n";
    return false;
  };

  const int threads = o.threads;
  const LossShape shape{float(o.lambda), float(o.scoreScale)};
  std::vector<Gradients> grads(threads);
  Adam adamFt(size_t(TrainingRows) * HalfDims), adamFtBias(HalfDims);
  Adam adamW1(L1Size * L1Inputs), adamB1(L1Size), adamW2(L2Size * L1Size), adamB2(L2Size);
  Adam adamW3(L2Size), adamB3(1);
  std::vector<uint8_t> rowSeen(TrainingRows, 0);
  std::vector<int> rows;
  std::vector<float> rowGrad(HalfDims);

  const std::string lossFile = loss_file(o.outFile);
  std::ofstream losses(lossFile, std::ios::trunc);
  if (!losses) {
    std::cerr << "cannot write " << lossFile << "\n";
    return 1;
  }
  losses << "epoch,lr,train_loss,validation_loss,exported_validation_loss\n";
  auto loss_of = [&](const Model& m) { return validation_loss(m, records, trainCount, records.size(), shape, threads); };
  // The exported network's loss beside the float model's: the difference is
  // what rounding to the engine's integers costs.
  Model exported = model.quantised(roundingSample);
  const double startVal = loss_of(model), startExported = loss_of(exported);
  std::printf("before training  validation loss %.6f  exported %.6f\n", startVal, startExported);
  char csvRow[128];
  std::snprintf(csvRow, sizeof csvRow, "0,,,%.6f,%.6f\n", startVal, startExported);
  losses << csvRow << std::flush;

  float lr = float(o.lr);
  for (int epoch = 1; epoch <= o.epochs; ++epoch) {
    std::shuffle(records.begin(), records.begin() + trainCount, rng);
    double epochLoss = 0;
    for (size_t start = 0; start < trainCount; start += o.batch) {
      const size_t end = std::min(trainCount, start + size_t(o.batch));
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
          Gradients& g = grads[t];
          for (size_t i = start + t; i < end; i += threads)
            g.loss += run_record(model, records[i], shape, &g, ((i * 0x9E3779B9u) ^ unsigned(epoch)) & 1);
        });
      for (auto& th : pool) th.join();

      // Sum the workers' gradients, scaled to a mean over the batch.
      const float scale = 1.f / float(end - start);
      Gradients& g0 = grads[0];
      for (int t = 1; t < threads; ++t) {
        Gradients& g = grads[t];
        for (int j = 0; j < HalfDims; ++j) g0.ftBias[j] += g.ftBias[j];
        for (int j = 0; j < L1Size * L1Inputs; ++j) g0.w1[j] += g.w1[j];
        for (int j = 0; j < L1Size; ++j) g0.b1[j] += g.b1[j];
        for (int j = 0; j < L2Size * L1Size; ++j) g0.w2[j] += g.w2[j];
        for (int j = 0; j < L2Size; ++j) g0.b2[j] += g.b2[j], g0.w3[j] += g.w3[j];
        g0.b3 += g.b3, g0.loss += g.loss;
      }
      auto scaled = [scale](float* p, int n) { for (int j = 0; j < n; ++j) p[j] *= scale; };
      scaled(g0.ftBias, HalfDims), scaled(g0.w1, L1Size * L1Inputs), scaled(g0.b1, L1Size);
      scaled(g0.w2, L2Size * L1Size), scaled(g0.b2, L2Size), scaled(g0.w3, L2Size), g0.b3 *= scale;

      adamFtBias.step(model.ftBias.data(), g0.ftBias, 0, HalfDims, lr, FtClip);
      adamW1.step(model.w1.data(), g0.w1, 0, L1Size * L1Inputs, lr, HiddenClip);
      adamB1.step(model.b1.data(), g0.b1, 0, L1Size, lr, BiasClip);
      adamW2.step(model.w2.data(), g0.w2, 0, L2Size * L1Size, lr, HiddenClip);
      adamB2.step(model.b2.data(), g0.b2, 0, L2Size, lr, BiasClip);
      adamW3.step(model.w3.data(), g0.w3, 0, L2Size, lr, OutputClip);
      adamB3.step(&model.b3, &g0.b3, 0, 1, lr, BiasClip);
      model.refresh_grid();
      epochLoss += g0.loss;

      // Transformer rows: the union of every worker's touched rows.
      rows.clear();
      for (auto& g : grads)
        for (int f : g.touchedRows)
          if (!rowSeen[f]) rowSeen[f] = 1, rows.push_back(f);
      std::vector<std::thread> updaters;
      std::atomic<size_t> nextRow{0};
      for (int t = 0; t < threads; ++t)
        updaters.emplace_back([&] {
          std::vector<float> sum(HalfDims);
          for (size_t k; (k = nextRow.fetch_add(1)) < rows.size();) {
            const int f = rows[k];
            std::fill(sum.begin(), sum.end(), 0.f);
            for (auto& g : grads) {
              if (!g.touched[f]) continue;
              float* row = &g.ft[size_t(f) * HalfDims];
              for (int j = 0; j < HalfDims; ++j) sum[j] += row[j] * scale, row[j] = 0.f;
            }
            const float rowLr = f < FeatureCount ? lr * float(o.kingRowLr) : lr;
            adamFt.step(&model.ft[size_t(f) * HalfDims], sum.data(), size_t(f) * HalfDims, HalfDims, rowLr, FtClip);
          }
        });
      for (auto& th : updaters) th.join();
      for (int f : rows) rowSeen[f] = 0;
      for (auto& g : grads) {
        for (int f : g.touchedRows) g.touched[f] = 0;
        g.touchedRows.clear();
        g.clear_dense();
      }
    }

    exported = model.quantised(roundingSample);
    const double val = loss_of(model), exportedVal = loss_of(exported);
    std::printf("epoch %d  lr %.6f  train loss %.6f  validation loss %.6f  exported %.6f\n", epoch, lr,
                epochLoss / double(trainCount), val, exportedVal);
    std::fflush(stdout);
    std::snprintf(csvRow, sizeof csvRow, "%d,%.8f,%.6f,%.6f,%.6f\n", epoch, lr, epochLoss / double(trainCount), val,
                  exportedVal);
    losses << csvRow << std::flush;
    if (!o.checkpoint.empty()) model.save(o.checkpoint);
    if (!write_network(exported)) return 1;
    lr *= float(o.lrDecay);
  }
  // No epochs: the starting model is exported as it is, with its rounding
  // corrected on these positions.
  if (o.epochs == 0 && !write_network(exported)) return 1;
  std::printf("loss per epoch in %s (tools/training/plot_loss.sh draws it)\n", lossFile.c_str());
  return 0;
}
