// The registry of UCI options, owned by the command loop: filled once at
// start-up (UCI::init), listed by "uci", changed by "setoption". Every value
// is kept as text. The subsystems never look an option up by name: each
// option that a subsystem reads carries a setting hook that writes its value,
// typed, into that subsystem's settings (Search::settings, Experience::settings,
// Tablebases::settings, Eval::NNUE::settings) when it is registered and
// whenever an assignment is accepted. Code in uci/ that needs a value by name
// uses the names in OptionName, so a misspelt name does not compile.
// Names compare without regard to case.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>

namespace UCI {

class Option;

// The names of the options that the interface code reads by name.
namespace OptionName {
inline constexpr const char* Threads = "Threads";
inline constexpr const char* Hash = "Hash";
inline constexpr const char* UCI_Chess960 = "UCI_Chess960";
inline constexpr const char* SyzygyPath = "SyzygyPath";
inline constexpr const char* BookFile = "BookFile";
inline constexpr const char* BookFile2 = "BookFile2";
}  // namespace OptionName

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using OptionsMap = std::map<std::string, Option, CaseInsensitiveLess>;

class Option {
 public:
  using ChangeHandler = void (*)(const Option&);
  // Copies the value into a subsystem's typed settings; runs at once, also
  // while a search runs.
  using SettingHook = void (*)(const Option&);

  explicit Option(ChangeHandler handler = nullptr);                             // button
  explicit Option(bool value, ChangeHandler handler = nullptr);                 // check
  explicit Option(const char* value, ChangeHandler handler = nullptr);          // string
  Option(double value, int minValue, int maxValue, ChangeHandler handler = nullptr);  // spin
  Option(const char* choices, const char* current, ChangeHandler handler = nullptr);  // combo

  // The option with a setting hook: `Option(1, 1, 500).sets(hook)`.
  Option& sets(SettingHook hook);

  // Registers the option under its name: `options["Hash"] << Option(16, 1, 512)`;
  // its setting hook takes the default value.
  void operator<<(const Option& option);

  // Assigns a new value; a value the option's rules reject changes nothing and
  // calls no hook or handler. A button calls its handler on every assignment.
  // An option with a handler takes its value only after the running search;
  // the setting hook runs after the value is stored, before the handler.
  // Values may be read from any thread.
  Option& operator=(const std::string& value);

  // Spin: the leading number of the text; check: 1 for "true", else 0.
  operator double() const;
  operator std::string() const;
  // Case-insensitive comparison of the current value, for combo choices.
  bool operator==(const char* text) const;

 private:
  friend std::ostream& operator<<(std::ostream& os, const OptionsMap& options);

  std::string defaultText, currentText, kind;
  int minimum = 0, maximum = 0;
  size_t insertIndex = 0;
  ChangeHandler changeHandler = nullptr;
  SettingHook settingHook = nullptr;
};

// Fills the registry with every option of the engine, in listing order.
void init(OptionsMap& options);

// The "uci" listing: one "\noption name ..." line per option, in insertion order.
std::ostream& operator<<(std::ostream& os, const OptionsMap& options);

}  // namespace UCI

// The engine's option registry; owned by the command loop (see above).
extern UCI::OptionsMap Options;
