// Byte-level access to experience files: record encoding, a lock that keeps
// several engine processes from writing one file at once, and whole writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/platform.h"
#include "experience/experience.h"

namespace Experience {

void encode_entry(const ExpEntry& e, unsigned char* out);  // 24 bytes, little-endian
void decode_entry(const unsigned char* in, ExpEntry& e);

// Exclusive lock on the folder that holds a file, so that every process
// writing experience files there takes its turn. Locking the folder rather
// than the file survives the file being replaced by a rewrite. The same
// process may nest locks; only the outermost one touches the folder.
class FolderLock {
 public:
  explicit FolderLock(const std::string& filePath);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
};

// What a file holds before new records are appended to it.
enum class FileState { Empty, Valid, Damaged };
FileState file_state(int fd, Platform::FileOffset& size);

}  // namespace Experience
