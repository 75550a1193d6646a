// Experience files built byte by byte for the tests.
#pragma once

#include <string>
#include <vector>

#include "book/knowledge_test_support.h"
#include "experience/experience.h"
#include "experience/experience_file.h"

namespace knowledge_test {

struct Record {
  Key key;
  int move;
  int value;
  int depth;
};

inline std::string exp_record(const Record& r) {
  return le(r.key, 8) + le(uint32_t(r.move), 4) + le(uint32_t(r.value), 4) + le(uint32_t(r.depth), 4) +
         std::string("\x00\xFF\x00\xFF", 4);
}

inline std::string exp_file(const std::vector<Record>& records) {
  std::string bytes = "Zelun";
  for (const Record& r : records) bytes += exp_record(r);
  return bytes;
}

// The records of a file, or nothing readable when its layout is wrong.
inline std::vector<Record> records_of(const std::string& bytes) {
  std::vector<Record> out;
  if (bytes.size() < 5 || (bytes.size() - 5) % 24 != 0) return out;
  for (size_t at = 5; at < bytes.size(); at += 24) {
    ExpEntry e;
    Experience::decode_entry(reinterpret_cast<const unsigned char*>(bytes.data() + at), e);
    out.push_back({e.key, e.move, e.value, e.depth});
  }
  return out;
}

inline bool operator==(const Record& a, const Record& b) {
  return a.key == b.key && a.move == b.move && a.value == b.value && a.depth == b.depth;
}

// The chain of a position as (move, value, depth) triples, head first.
inline std::vector<Record> chain_of(const ExperienceData& store, Key key) {
  std::vector<Record> out;
  for (const ExpEntryEx* e = store.find(key); e; e = e->next) out.push_back({e->key, e->move, e->value, e->depth});
  return out;
}

}  // namespace knowledge_test
