/*
 * Registers the engine's options with their defaults and limits, checks and stores new values, and
 * lists them for the "uci" command. Registration numbers an option and runs its setting hook. A
 * later assignment validates the text, waits for the current search if a change handler is going
 * to run, stores the text, then calls the setting hook and last the change handler. Values are
 * kept as text and converted at each read, so hooks, handlers and other readers share the same
 * conversions. The mutex guards that text, not the settings the hooks write.
 */
#include "uci/ucioption.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

#include "base/misc.h"
#include "book/polybook.h"
#include "eval/evaluate.h"
#include "experience/experience.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/thread.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"
#include "uci/uci.h"

UCI::OptionsMap Options;

namespace UCI {

namespace {

// Number for the next registered option. The listing sorts by it, so the order of the lines in
// init is the order a GUI receives.
size_t insert_order = 0;

// Search threads read values while the command loop may assign new ones; the
// texts are copied and replaced only under this lock.
std::mutex valueMutex;

// The leading number of a text as a float, or nothing when the text does not
// start with a finite number.
std::optional<float> leading_number(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
  // make a good number look bad.
  errno = 0;
  const float number = std::strtof(begin, &end);
  // An unmoved end pointer means no number was found, as in "abc". Words such as "inf" and "nan"
  // do parse without a range error, hence the separate finiteness test.
  if (end == begin || errno == ERANGE || !std::isfinite(number))
    return std::nullopt;
  return number;
}

// Handlers of subsystems that apply a new value at once. The ones whose
// subsystem is not part of the build yet only keep the text; the owners of the
// thread pool, the hash table, the books, the experience store, the
// tablebases and the network fill them in.
void on_logger(const Option& o) { Logger::start(std::string(o)); }
void on_threads(const Option& o) {
  if (Threads.set(size_t(o))) return;
  sync_cout << "info string Failed to start " << size_t(o) << " search threads, kept " << Threads.size()
            << sync_endl;
}
void on_hash_size(const Option& o) {
  if (TT.resize(size_t(o))) return;
  // The setting hook ran before this handler and stored the requested size, so a failed resize has
  // to put the size really in use back into the settings.
  Search::settings.hashMB = TT.size_mb();
  sync_cout << "info string Failed to allocate " << size_t(o) << "MB for transposition table, kept "
            << TT.size_mb() << "MB" << sync_endl;
}
// Does the full work of "ucinewgame", so the button also scans the tablebase folders again and
// ends the current experience game, besides clearing the search.
void on_clear_hash(const Option&) { new_game(); }
void on_tb_path(const Option& o) { Tablebases::init(std::string(o)); }
void on_book_file(const Option& o) { polybook.init(std::string(o)); }
void on_book_file2(const Option& o) { polybook2.init(std::string(o)); }
// These two act on the first book only; the second keeps its own settings.
void on_best_book_move(const Option& o) { polybook.set_best_book_move(bool(o)); }
void on_book_depth(const Option& o) { polybook.set_max_book_moves(int(o)); }
// The argument can stay unused here and in the similar handlers below: the setting hook has
// already copied the new value into the subsystem's settings.
void on_exp_enabled(const Option&) { Experience::init(); }
void on_exp_file(const Option&) { Experience::init(); }
void on_use_NNUE(const Option&) { Eval::NNUE::init(); }
void on_eval_file(const Option&) { Eval::NNUE::init(); }

// Setting hooks: each copies one option's value, converted as a read of the
// option converts it, into the typed settings of the subsystem that uses it.
Search::AnalysisContempt analysis_contempt(const Option& o) {
  using enum Search::AnalysisContempt;
  // The comparisons ignore case, so a stored "white" selects White. Whatever matches none of the
  // three names counts as Both.
  return o == "Off" ? Off : o == "White" ? White : o == "Black" ? Black : Both;
}

void set_contempt(const Option& o) { Search::settings.contempt = int(o); }
void set_analysis_contempt(const Option& o) { Search::settings.analysisContempt = analysis_contempt(o); }
void set_hash(const Option& o) { Search::settings.hashMB = size_t(o); }
void set_ponder(const Option& o) { Search::settings.ponder = bool(o); }
void set_multipv(const Option& o) { Search::settings.multiPV = int(o); }
void set_skill_level(const Option& o) { Search::settings.skillLevel = int(o); }
void set_move_overhead(const Option& o) { Search::settings.moveOverhead = int64_t(o); }
void set_min_thinking_time(const Option& o) { Search::settings.minThinkingTime = int64_t(o); }
void set_slow_mover(const Option& o) { Search::settings.slowMover = int64_t(o); }
void set_nodestime(const Option& o) { Search::settings.nodesTime = int64_t(o); }
void set_analyse_mode(const Option& o) { Search::settings.analyseMode = bool(o); }
void set_limit_strength(const Option& o) { Search::settings.limitStrength = bool(o); }
void set_elo(const Option& o) { Search::settings.elo = int(o); }
void set_show_wdl(const Option& o) { Search::settings.showWDL = bool(o); }
void set_own_book(const Option& o) { Search::settings.ownBook = bool(o); }
void set_probe_depth(const Option& o) { Tablebases::settings.probeDepth = int(o); }
void set_rule50(const Option& o) { Tablebases::settings.rule50 = bool(o); }
void set_probe_limit(const Option& o) { Tablebases::settings.probeLimit = int(o); }
void set_exp_enabled(const Option& o) { Experience::settings.enabled = bool(o); }
void set_exp_file(const Option& o) { Experience::settings.fileName = std::string(o); }
void set_exp_readonly(const Option& o) { Experience::settings.readOnly = bool(o); }
void set_exp_book(const Option& o) { Experience::settings.book = bool(o); }
void set_exp_book_best_move(const Option& o) { Experience::settings.bookBestMove = bool(o); }
void set_exp_book_max_moves(const Option& o) { Experience::settings.bookMaxMoves = int(o); }
void set_exp_learn_from_results(const Option& o) { Experience::settings.learnFromResults = bool(o); }
void set_use_nnue(const Option& o) { Eval::NNUE::settings.useNetwork = bool(o); }
void set_eval_file(const Option& o) { Eval::NNUE::settings.evalFile = std::string(o); }

}  // namespace

// Orders texts by their lower-case characters. The cast to unsigned char is required because
// tolower is undefined for negative values other than EOF, which a plain char above 127 can
// become.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char c1, char c2) {
    return std::tolower(static_cast<unsigned char>(c1)) < std::tolower(static_cast<unsigned char>(c2));
  });
}

void init(OptionsMap& o) {
  // 2 to the power 25, a value that the float used in the spin range check represents exactly.
  constexpr int MaxHashMB = 33554432;

  o["Debug Log File"] << Option("", on_logger);
  o["Contempt"] << Option(24, -100, 100).sets(set_contempt);
  // The first argument doubles as the text printed after "default": its first word is the default
  // and each "var" introduces a choice. The second argument is the value in force at the start.
  o["Analysis Contempt"] << Option("Both var Off var White var Black var Both", "Both").sets(set_analysis_contempt);
  o[OptionName::Threads] << Option(1, 1, 512, on_threads);
  o[OptionName::Hash] << Option(16, 1, MaxHashMB, on_hash_size).sets(set_hash);
  o["Clear Hash"] << Option(on_clear_hash);
  o["Ponder"] << Option(false).sets(set_ponder);
  o["MultiPV"] << Option(1, 1, 500).sets(set_multipv);
  o["Skill Level"] << Option(20, 0, 20).sets(set_skill_level);
  o["Move Overhead"] << Option(10, 0, 5000).sets(set_move_overhead);
  o["Minimum Thinking Time"] << Option(0, 0, 5000).sets(set_min_thinking_time);
  o["Slow Mover"] << Option(100, 10, 1000).sets(set_slow_mover);
  o["nodestime"] << Option(0, 0, 10000).sets(set_nodestime);
  // Has neither hook nor handler: the command handlers read it from the map whenever they set up a
  // position, so a change takes effect with the next one.
  o[OptionName::UCI_Chess960] << Option(false);
  o["UCI_AnalyseMode"] << Option(false).sets(set_analyse_mode);
  o["UCI_LimitStrength"] << Option(false).sets(set_limit_strength);
  o["UCI_Elo"] << Option(1350, 1350, 2850).sets(set_elo);
  o["ShowWDL"] << Option(false).sets(set_show_wdl);
  o[OptionName::SyzygyPath] << Option("<empty>", on_tb_path);
  o["SyzygyProbeDepth"] << Option(1, 1, 100).sets(set_probe_depth);
  o["Syzygy50MoveRule"] << Option(true).sets(set_rule50);
  o["SyzygyProbeLimit"] << Option(7, 0, 7).sets(set_probe_limit);
  o["OwnBook"] << Option(false).sets(set_own_book);
  o[OptionName::BookFile] << Option("<empty>", on_book_file);
  o[OptionName::BookFile2] << Option("<empty>", on_book_file2);
  o["BestBookMove"] << Option(false, on_best_book_move);
  o["BookDepth"] << Option(300, 1, 350, on_book_depth);
  o["Experience Enabled"] << Option(true, on_exp_enabled).sets(set_exp_enabled);
  o["Experience File"] << Option("Zelun.exp", on_exp_file).sets(set_exp_file);
  o["Experience Readonly"] << Option(false).sets(set_exp_readonly);
  o["Experience Book"] << Option(false).sets(set_exp_book);
  o["Experience Book Best Move"] << Option(true).sets(set_exp_book_best_move);
  o["Experience Book Max Moves"] << Option(16, 1, 100).sets(set_exp_book_max_moves);
  o["Experience Learn From Results"] << Option(false).sets(set_exp_learn_from_results);
  o["Use NNUE"] << Option(true, on_use_NNUE).sets(set_use_nnue);
  o["EvalFile"] << Option(Eval::NNUE::DefaultEvalFile, on_eval_file).sets(set_eval_file);
}

Option::Option(ChangeHandler handler) : kind("button"), changeHandler(handler) {}

// The current text is copied from the default text, which must therefore be declared first in the
// class, since members are initialised in declaration order.
Option::Option(bool value, ChangeHandler handler)
    : defaultText(value ? "true" : "false"), currentText(defaultText), kind("check"),
      changeHandler(handler) {}

Option::Option(const char* value, ChangeHandler handler)
    : defaultText(value), currentText(value), kind("string"), changeHandler(handler) {}

// to_string on a double writes six decimals, so a default of 16 is held as "16.000000"; the
// listing converts it back to an integer.
Option::Option(double value, int minValue, int maxValue, ChangeHandler handler)
    : defaultText(std::to_string(value)), currentText(defaultText), kind("spin"),
      minimum(minValue), maximum(maxValue), changeHandler(handler) {}

Option::Option(const char* choices, const char* current, ChangeHandler handler)
    : defaultText(choices), currentText(current), kind("combo"), changeHandler(handler) {}

// Returns the option itself so that init can attach the hook in the same expression that registers
// it.
Option& Option::sets(SettingHook hook) {
  settingHook = hook;
  return *this;
}

// Registers an option under its map entry. The change handler is deliberately not called, only the
// setting hook: main creates the threads and opens the books and the network itself, in its own
// order, once all options exist.
void Option::operator<<(const Option& option) {
  *this = option;
  // Must follow the copy above, which would otherwise overwrite the number.
  insertIndex = insert_order++;
  if (settingHook) settingHook(*this);
}

// Takes a new value from "setoption". A value that fails a check leaves the old one in place,
// without a message and without calling hook or handler.
Option& Option::operator=(const std::string& value) {
  // "setoption" without a value arrives here as an empty text. Only a button accepts that, as it
  // has nothing to store.
  if (kind != "button" && value.empty())
    return *this;

  if (kind == "check" && value != "true" && value != "false")
    return *this;

  if (kind == "spin") {
    // Only the leading number is checked, but the whole text is stored. For a range of 1 to 512,
    // "0" and "abc" are refused, while "12.7" is kept and reads as 12 once converted to an
    // integer.
    const auto number = leading_number(value);
    if (!number || *number < minimum || *number > maximum)
      return *this;
  }

  if (kind == "combo") {
    std::istringstream ss(defaultText);
    std::set<std::string, CaseInsensitiveLess> choices;
    for (std::string word; ss >> word;)
      choices.insert(word);
    // Splitting the choices at blanks also puts the separator "var" into the set, so it needs a
    // refusal of its own.
    if (!choices.count(value) || value == "var")
      return *this;
  }

  // Handlers rebuild what a search uses (threads, tables, books, stores, the
  // network), so a value that has one is taken once the current search has ended.
  if (changeHandler && !Threads.empty()) Threads.wait_for_search_end();

  // The lock ends with this block because the hook and the handler read the value back through the
  // string conversion, which takes the same non-recursive mutex and would deadlock.
  if (kind != "button") {
    std::lock_guard<std::mutex> lock(valueMutex);
    currentText = value;
  }

  // The hook has to come before the handler: handlers that rebuild a subsystem rely on settings
  // that already hold the new value.
  if (settingHook)
    settingHook(*this);

  if (changeHandler)
    changeHandler(*this);

  return *this;
}

// Serves the numeric and bool conversions. A spin gives its number; any other kind gives 1 for the
// exact text "true" and 0 otherwise, so a string or combo option is not meaningful here.
Option::operator double() const {
  const std::string current = std::string(*this);
  if (kind == "spin")
    return leading_number(current).value_or(0.0f);
  return current == "true";
}

// Returns a copy made under the lock, so a search thread never sees a text that is half replaced.
Option::operator std::string() const {
  std::lock_guard<std::mutex> lock(valueMutex);
  return currentText;
}

// Equal when neither text sorts before the other, which makes the comparison blind to case. It
// works on one copy, so both tests see the same value.
bool Option::operator==(const char* text) const {
  const std::string current = std::string(*this);
  const CaseInsensitiveLess less;
  return !less(current, text) && !less(text, current);
}

std::ostream& operator<<(std::ostream& os, const OptionsMap& options) {
  // Pointers into the map avoid copying the options and stay valid because the map is not changed
  // while it is listed.
  std::vector<std::pair<const std::string*, const Option*>> listing;
  for (const auto& [name, option] : options)
    listing.emplace_back(&name, &option);
  std::sort(listing.begin(), listing.end(),
            [](const auto& a, const auto& b) { return a.second->insertIndex < b.second->insertIndex; });

  for (const auto& [name, option] : listing) {
    os << "\noption name " << *name << " type " << option->kind;
    if (option->kind == "string" || option->kind == "check" || option->kind == "combo")
      os << " default " << option->defaultText;
    // Spin limits and default are printed as integers, "16" rather than the stored "16.000000". A
    // button matches neither test and shows just its name and type.
    if (option->kind == "spin")
      os << " default " << int(leading_number(option->defaultText).value_or(0.0f)) << " min " << option->minimum << " max "
         << option->maximum;
  }
  return os;
}

}  // namespace UCI
