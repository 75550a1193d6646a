// Finding tablebase files, the registry, the placement numbering and the
// handling of damaged files.

#include <cstdio>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "syzygy/tbtables.h"
#include "tb_oracle.h"
#include "tb_test_support.h"

namespace {

using namespace Tablebases;

// A scratch directory removed with everything in it at the end of the test.
class TempDir {
 public:
  // mkdtemp writes the chosen name over the X's, so it needs a writable array. When it fails, path
  // stays empty and the destructor removes nothing.
  TempDir() {
    char name[] = "/tmp/zelun-tb-XXXXXX";
    path = ::mkdtemp(name) ? name : "";
  }
  // rm does not follow symbolic links, so for a table linked in by link_shared only the link goes,
  // not the shared file.
  ~TempDir() {
    if (!path.empty())
      std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string sub(const std::string& name) const {
    std::string dir = path + "/" + name;
    ::mkdir(dir.c_str(), 0700);
    return dir;
  }
  std::string path;
};

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Links a shared table file into dir.
void link_shared(const std::string& dir, const std::string& file) {
  // symlink refuses a name that already exists. A fatal failure leaves this helper only; the
  // calling test runs on.
  ASSERT_EQ(::symlink((TbTest::syzygy_dir() + "/" + file).c_str(), (dir + "/" + file).c_str()), 0);
}

// Replaces the registry and returns what init prints. The engine is set up before the capture
// starts, so that nothing it prints can mix in.
std::string init_output(const std::string& paths) {
  TbTest::init_engine();
  testing::internal::CaptureStdout();
  Tablebases::init(paths);
  return testing::internal::GetCapturedStdout();
}

WDLScore probe(const std::string& fen, ProbeState& state) {
  TbTest::Board b(fen);
  return wdl_probe(b.pos, state);
}

TEST(TablebaseNumbering, KingPairsTakeEveryCodeOnce) {
  TbTest::init_engine();
  init_index_tables();
  std::set<int> codes;
  int placements = 0;
  for (int idx = 0; idx < 10; ++idx)
    for (int s = 0; s < 64; ++s)
      if (MapKK[idx][s] >= 0) {
        codes.insert(MapKK[idx][s]);
        ++placements;
      }
  // The 462 can be counted by hand: with the first king off the diagonal, b1, c1 and d1 leave 58
  // squares each and c2, d2 and d3 55 each, 339 together; on the diagonal, with mirror images
  // counted once, a1 leaves 33 and b2, c3 and d4 30 each, 123 together.
  EXPECT_EQ(placements, 462);
  EXPECT_EQ(codes.size(), 462u);
  EXPECT_EQ(*codes.begin(), 0);
  EXPECT_EQ(*codes.rbegin(), 461);
}

TEST(TablebaseNumbering, TrianglesAndPawnSquares) {
  TbTest::init_engine();
  init_index_tables();
  const std::pair<Square, int> triangle[] = {{SqB1, 0}, {SqC1, 1}, {SqD1, 2}, {SqC2, 3}, {SqD2, 4},
                                             {SqD3, 5}, {SqA1, 6}, {SqB2, 7}, {SqC3, 8}, {SqD4, 9}};
  for (auto [sq, code] : triangle)
    EXPECT_EQ(MapA1D1D4[sq], code) << sq;

  std::set<int> below;
  for (Square s = SqA1; s <= SqH8; ++s)
    if (int(rank_of(s)) < int(file_of(s)))
      below.insert(MapB1H1H7[s]);
  EXPECT_EQ(below.size(), 28u);
  EXPECT_EQ(*below.rbegin(), 27);

  // Codes fall going up a file, the mirrored square taking the next one: a2 47, h2 46, a3 45. The
  // a and h files use twelve, down to h7 at 36, so b2 starts at 35.
  const std::pair<Square, int> pawns[] = {{SqA2, 47}, {SqH2, 46}, {SqA3, 45}, {SqH7, 36},
                                          {SqB2, 35}, {SqG2, 34}, {SqE7, 0}};
  for (auto [sq, code] : pawns)
    EXPECT_EQ(MapPawns[sq], code) << sq;
  for (int f = 0; f < 4; ++f)
    EXPECT_EQ(LeadPawnsSize[1][f], 6);

  for (int k = 0; k <= 5; ++k)
    for (int n = 0; n < 64; ++n) {
      // Multiplying before dividing keeps each step exact, since the running value is itself a
      // binomial: 5 over 3 goes 5, 5 * 4 / 2 = 10, 10 * 3 / 3 = 10.
      uint64_t choose = 1;
      for (int i = 0; i < k; ++i)
        choose = choose * uint64_t(n - i) / uint64_t(i + 1);
      EXPECT_EQ(uint64_t(Binomial[k][n]), k > n ? 0 : choose) << k << " of " << n;
    }
}

TEST(TablebaseRegistry, NoPathRegistersNothingAndSaysNothing) {
  for (const char* paths : {"<empty>", ""}) {
    EXPECT_EQ(init_output(paths), "") << paths;
    EXPECT_EQ(MaxCardinality, 0);
    ProbeState state;
    // The draw that comes with ProbeFailed is no result, as White is a queen up; state has to be
    // read before the value.
    EXPECT_EQ(probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", state), TbDraw);
    EXPECT_EQ(state, ProbeFailed);
  }
}

TEST(TablebaseRegistry, FindsTheSharedSet) {
  SKIP_WITHOUT_SHARED_TABLES();
  // Five 3-piece and thirty 4-piece materials; a WDL file and its DTZ file count as one table.
  EXPECT_EQ(init_output(TbTest::syzygy_dir()), "info string Found 35 tablebases\n");
  EXPECT_EQ(MaxCardinality, 4);
}

TEST(TablebaseRegistry, TwoBareKingsNeedNoTable) {
  init_output("<empty>");
  ProbeState state;
  EXPECT_EQ(probe("8/8/8/4k3/8/8/8/K7 b - - 0 1", state), TbDraw);
  EXPECT_EQ(state, ProbeSuccess);
}

TEST(TablebaseRegistry, OneTableInADirectory) {
  SKIP_WITHOUT_SHARED_TABLES();
  TempDir tmp;
  link_shared(tmp.path, "KRvK.rtbw");
  link_shared(tmp.path, "KRvK.rtbz");
  EXPECT_EQ(init_output(tmp.path), "info string Found 1 tablebases\n");
  EXPECT_EQ(MaxCardinality, 3);

  ProbeState state;
  EXPECT_EQ(probe("8/8/8/8/8/2k5/8/KR6 w - - 0 1", state), TbWin);
  EXPECT_EQ(state, ProbeSuccess);
  // The rook on Black's side is the same table seen the other way round.
  EXPECT_EQ(probe("8/8/8/8/8/2K5/8/kr6 w - - 0 1", state), TbLoss);
  EXPECT_EQ(state, ProbeSuccess);
  // Three men are within MaxCardinality, yet this material has no file, so the limit alone does
  // not promise an answer.
  probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", state);
  EXPECT_EQ(state, ProbeFailed);
}

TEST(TablebaseRegistry, LaterDirectoriesAreSearchedToo) {
  SKIP_WITHOUT_SHARED_TABLES();
  TempDir tmp;
  std::string a = tmp.sub("a"), b = tmp.sub("b");
  link_shared(b, "KQvK.rtbw");
  EXPECT_EQ(init_output(a + ":" + b), "info string Found 1 tablebases\n");
  ProbeState state;
  EXPECT_EQ(probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", state), TbWin);
  EXPECT_EQ(state, ProbeSuccess);

  // Without its DTZ file the table still answers WDL probes only.
  TbTest::Board board("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  EXPECT_EQ(probe_dtz(board.pos, state), 0);
  EXPECT_EQ(state, ProbeFailed);
}

TEST(TablebaseRegistry, ADirectoryWithATableNameIsNoTable) {
  TempDir tmp;
  tmp.sub("KQvK.rtbw");
  EXPECT_EQ(init_output(tmp.path), "info string Found 0 tablebases\n");
  EXPECT_EQ(MaxCardinality, 0);
}

// Lines of this process's memory map that name a file of the directory.
int mappings_of(const std::string& path) {
  char resolved[PATH_MAX];
  // The memory map lists resolved names, so a table opened through a link in a scratch directory
  // shows up under the shared folder. That is why callers pass the shared folder.
  std::string dir = ::realpath(path.c_str(), resolved) ? resolved : path;
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);)
    n += line.find(dir) != std::string::npos;
  return n;
}

TEST(TablebaseRegistry, ReinitialisingReleasesTheMappings) {
  SKIP_WITHOUT_SHARED_TABLES();
  TempDir tmp;
  for (const char* f : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw"})
    link_shared(tmp.path, f);
  init_output(tmp.path);
  ProbeState state;
  TbTest::Board board("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  // Files are mapped when first probed, not by init: this DTZ probe brings in both KQvK files,
  // while KRvK, registered but not probed, must not add to the count.
  probe_dtz(board.pos, state);
  EXPECT_EQ(state, ProbeSuccess);
  EXPECT_EQ(mappings_of(TbTest::syzygy_dir()), 2);  // both files of KQvK

  init_output("<empty>");
  EXPECT_EQ(mappings_of(TbTest::syzygy_dir()), 0);
}

// A table file in its own directory, registered alone.
class DamagedTable : public ::testing::Test {
 protected:
  // The file has to be in place before init looks for it. Each call also starts a fresh registry,
  // so a table found unusable earlier is tried again.
  void install(const std::string& name, const std::vector<char>& bytes) {
    write_file(tmp.path + "/" + name, bytes);
    init_output(tmp.path);
  }
  TempDir tmp;
};

// A file of a size no table has is a table that cannot be used: the probe
// fails, the process goes on, and the interface is told which file it was.
TEST_F(DamagedTable, SizeOtherThan16Modulo64MakesTheTableUnusable) {
  // Modulo 64 these sizes leave 0, 40, 0 and 17, so none passes for a table.
  for (const size_t size : {size_t(4096), size_t(1000), size_t(0), size_t(4096 + 17)}) {
    SCOPED_TRACE(size);
    install("KRvK.rtbw", std::vector<char>(size, 0));
    // Starts after install, because init_output captures stdout itself and two such captures
    // cannot be nested.
    testing::internal::CaptureStdout();
    ProbeState state;
    probe("8/8/8/8/8/2k5/8/KR6 w - - 0 1", state);
    EXPECT_EQ(state, ProbeFailed);
    probe("8/8/8/8/8/2k5/8/KR6 b - - 0 1", state);  // looked for once only
    EXPECT_EQ(state, ProbeFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Corrupt tablebase file " + tmp.path + "/KRvK.rtbw\n");
  }
}

TEST_F(DamagedTable, WrongMagicMakesTheTableMissing) {
  testing::internal::CaptureStderr();
  // 4112 leaves 16 modulo 64, so the size is accepted and the probe gets as far as the magic. This
  // message goes to stderr, unlike the one about sizes.
  install("KRvK.rtbw", std::vector<char>(4096 + 16, 0));
  ProbeState state;
  probe("8/8/8/8/8/2k5/8/KR6 w - - 0 1", state);
  EXPECT_EQ(state, ProbeFailed);
  probe("8/8/8/8/8/2k5/8/KR6 b - - 0 1", state);  // looked for once only
  EXPECT_EQ(state, ProbeFailed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table in file " + tmp.path + "/KRvK.rtbw\n");
}

// Truncated and scrambled copies of real tables: every probe must stay within
// the mapping (run under AddressSanitizer to see it) and answer in range.
TEST_F(DamagedTable, TruncatedAndScrambledFilesAreReadSafely) {
  SKIP_WITHOUT_SHARED_TABLES();
  std::mt19937_64 rng(7);
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"KQvKR", "KQvKR"}, {"KRPvK", "KRPvK"}, {"KPvKP", "KPvKP"}, {"KBNvK", "KBNvK"}};
  int usable = 0, unusable = 0;
  testing::internal::CaptureStderr();
  for (const auto& [file, material] : tables)
    for (const char* ext : {".rtbw", ".rtbz"}) {
      const std::vector<char> original = read_file(TbTest::syzygy_dir() + "/" + file + ext);
      ASSERT_FALSE(original.empty());
      std::vector<std::vector<char>> variants;
      // The step is a multiple of 64, so each length leaves 16 modulo 64 and gets past the size
      // check. A file of 10000 bytes gives a step of 832 and the lengths 16, 848, 1680 and so on
      // up to 9168.
      for (size_t len = 16; len < original.size(); len += std::max<size_t>(64, original.size() / 12 / 64 * 64))
        variants.emplace_back(original.begin(), original.begin() + long(len));
      for (int i = 0; i < 24; ++i) {
        // The first four bytes are left alone so that the magic still matches and the damage
        // reaches the code behind it. Copy i gets i + 1 random writes.
        std::vector<char> v = original;
        size_t span = i % 2 ? v.size() : std::min<size_t>(v.size(), 512);  // header or anywhere
        for (int k = 0; k < 1 + i; ++k)
          v[4 + rng() % (span - 4)] = char(rng());
        variants.push_back(std::move(v));
      }
      for (const std::vector<char>& bytes : variants) {
        // The old names must go first: link_shared fails on an existing one, and writing to a link
        // would overwrite the shared table behind it.
        std::remove((tmp.path + "/" + file + ".rtbw").c_str());
        std::remove((tmp.path + "/" + file + ".rtbz").c_str());
        // An intact WDL file lets the probe get as far as the damaged DTZ file.
        if (std::string(ext) == ".rtbz")
          link_shared(tmp.path, file + ".rtbw");
        install(file + ext, bytes);
        for (int p = 0; p < 64; ++p) {
          TbTest::Board board(tb_oracle::random_position(material, rng).fen());
          ProbeState state;
          int wdl = wdl_probe(board.pos, state);
          EXPECT_TRUE(wdl >= TbLoss && wdl <= TbWin);
          // Damage may still give a wrong value, so only its range is checked. The tally goes by
          // the state left after this second probe.
          probe_dtz(board.pos, state);
          (state == ProbeFailed ? unusable : usable)++;
        }
      }
    }
  testing::internal::GetCapturedStderr();
  std::cout << usable << " probes answered, " << unusable << " failed on damaged files" << std::endl;
  EXPECT_GT(unusable, 0);
}

}  // namespace
