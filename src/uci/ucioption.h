// The registry of UCI options. Every value is kept as text and converted on
// each read, so code reads the option it needs at the moment it needs it:
//   int threads = int(Options["Threads"]);
//   bool ponder = bool(Options["Ponder"]);
//   std::string file = std::string(Options["BookFile"]);
//   if (Options["Analysis Contempt"] == "White") ...
// Names compare without regard to case.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>

namespace UCI {

class Option;

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using OptionsMap = std::map<std::string, Option, CaseInsensitiveLess>;

class Option {
 public:
  using ChangeHandler = void (*)(const Option&);

  explicit Option(ChangeHandler handler = nullptr);                             // button
  explicit Option(bool value, ChangeHandler handler = nullptr);                 // check
  explicit Option(const char* value, ChangeHandler handler = nullptr);          // string
  Option(double value, int minValue, int maxValue, ChangeHandler handler = nullptr);  // spin
  Option(const char* choices, const char* current, ChangeHandler handler = nullptr);  // combo

  // Registers the option under its name: `options["Hash"] << Option(16, 1, 512)`.
  void operator<<(const Option& option);

  // Assigns a new value; a value the option's rules reject changes nothing and
  // calls no handler. A button calls its handler on every assignment. An
  // option with a handler takes its value only after the running search.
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
};

// Fills the registry with every option of the engine, in listing order.
void init(OptionsMap& options);

// The "uci" listing: one "\noption name ..." line per option, in insertion order.
std::ostream& operator<<(std::ostream& os, const OptionsMap& options);

}  // namespace UCI

extern UCI::OptionsMap Options;
