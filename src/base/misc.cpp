/*
 * Builds the engine's identification, compiler report and start-up banner as strings, and keeps
 * the output of different threads apart. The console form of engine_info appends compiler_info,
 * which joins words that the preprocessor picked when the build was made. The shared state is one
 * mutex: the SyncCout operator locks and unlocks it, and end_process takes it for good before
 * printing its last lines. A thread that already holds it would deadlock there, so it must unlock
 * first.
 */
#include "base/misc.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>

#include "base/platform.h"

namespace {

// Version suffix appended to the engine name; empty for a release.
const std::string Version = "";

const char* const Authors = "the Zelun developers";

// __DATE__ reads "Mmm dd yyyy" with the day padded by a blank.
std::string build_date() {
  // The fields sit at fixed offsets: month at 0, day at 4, year at 7. atoi skips the padding blank
  // and stops at the one before the year, so a day of " 5" is read as 5 and printed as "05".
  const std::string date = __DATE__;
  std::ostringstream ss;
  ss << date.substr(7, 4) << '-' << date.substr(0, 3) << '-' << std::setfill('0') << std::setw(2)
     << std::atoi(date.c_str() + 4);
  return ss.str();
}

// Clang is tested first because it defines __GNUC__ as well.
std::string compiler_name() {
  std::ostringstream ss;
#if defined(__clang__)
  ss << "clang++ " << __clang_major__ << '.' << __clang_minor__ << '.' << __clang_patchlevel__;
#elif defined(__GNUC__)
  ss << "g++ (GNUC) " << __GNUC__ << '.' << __GNUC_MINOR__ << '.' << __GNUC_PATCHLEVEL__;
#else
  ss << "unknown compiler";
#endif
  return ss.str();
}

// Android must be tested before Linux, since its compilers define __linux__ too.
const char* platform_name() {
#if defined(__APPLE__)
  return "Apple";
#elif defined(__ANDROID__)
  return "Android";
#elif defined(__linux__)
  return "Linux";
#elif defined(__FreeBSD__)
  return "FreeBSD";
#elif defined(_WIN64)
  return "Microsoft Windows 64";
#else
  return "unknown system";
#endif
}

// The processor features this build was compiled to use.
std::string feature_words() {
  // Each word brings its own leading blank, so words can be added or left out without handling
  // separators.
  std::string words;
#if defined(__x86_64__) || defined(__aarch64__) || defined(_WIN64)
  words += " 64bit";
#endif
#if defined(__AVX512F__)
  words += " AVX512";
#endif
#if defined(__BMI2__)
  words += " BMI2";
#endif
#if defined(__AVX2__)
  words += " AVX2";
#endif
#if defined(__SSE4_1__)
  words += " SSE41";
#endif
#if defined(__SSSE3__)
  words += " SSSE3";
#endif
#if defined(__SSE2__)
  words += " SSE2";
#endif
#if defined(__POPCNT__)
  words += " POPCNT";
#endif
#if defined(__ARM_NEON)
  words += " NEON";
#endif
  return words;
}

// The mutex is made on the first call, so printing works even while other static objects are still
// being constructed.
std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string engine_info(bool to_uci) {
  std::ostringstream ss;
  ss << "Zelun AI 1.50 " << Version << std::setfill('0');
  // The UCI form carries neither "id name" before the first line nor a newline after the last.
  ss << (to_uci ? "\nid author " : " by ") << Authors;
  if (!to_uci)
    ss << "\n" << compiler_info() << "\nBuild date/time    : " << build_date() << " " << __TIME__ << "\n";
  return ss.str();
}

std::string compiler_info() {
  std::string text = "\nCompiled by " + compiler_name() + " on " + platform_name();
  text += "\nCompilation settings include: " + feature_words();
  text += "\n__VERSION__ macro expands to: ";
#if defined(__VERSION__)
  text += __VERSION__;
#else
  text += "(undefined macro)";
#endif
  return text + "\n";
}

void show_logo() {
  std::cout << "ZZZZZ EEEEE L     U   U N   N\n"
               "   Z  E     L     U   U NN  N\n"
               "  Z   EEEE  L     U   U N N N\n"
               " Z    E     L     U   U N  NN\n"
               "ZZZZZ EEEEE LLLLL  UUU  N   N\n"
            << std::endl;
}

std::string system_banner() {
  const std::string na = "N/A";
  return "Operating System (OS) : " + SysInfo::os_info() + "\n" +
         "CPU Brand             : " + SysInfo::processor_brand() + "\n" +
         "NUMA Nodes            : " + na + "\n" +
         "Cores                 : " + na + "\n" +
         "Threads               : " + na + "\n" +
         "Hyper-Threading       : " + na + "\n" +
         "L1/L2/L3 cache size   : " + na + "/" + na + "/" + na + "\n" +
         "Memory installed (RAM): " + na + "\n\n";
}

namespace SysInfo {
std::string os_info() { return "N/A"; }
std::string processor_brand() { return "N/A"; }

}  // namespace SysInfo

// The same mutex serves whichever stream is written to. sync_endl puts std::endl before
// UnlockOutput, so the flush happens while the lock is still held.
std::ostream& operator<<(std::ostream& os, SyncCout request) {
  if (request == LockOutput)
    output_mutex().lock();
  else
    output_mutex().unlock();
  return os;
}

void end_process(int status, const std::string& lastLines) {
  // The lock is never released: no thread is midway through a line, and none
  // starts another, while the last lines are printed and the streams flushed.
  output_mutex().lock();
  std::cout << lastLines;
  // exit_now flushes nothing, so text still buffered here would be lost.
  std::cout.flush();
  std::cerr.flush();
  Platform::exit_now(status);
}
