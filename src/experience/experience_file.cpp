#include "experience/experience_file.h"

#include <cstring>
#include <mutex>

namespace Experience {

namespace {

void put_le(unsigned char* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Starts at the highest byte, so 34 12 00 00 gives 0x1234 whatever the host's byte order.
uint64_t get_le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The process's folder lock: taken once, counted for nested holders. The
// recursive mutex also keeps two threads of this process apart.
std::recursive_mutex folderMutex;
long long folderLock = -1;
int folderDepth = 0;

}  // namespace

void encode_entry(const ExpEntry& e, unsigned char* out) {
  put_le(out, e.key, 8);
  put_le(out + 8, uint32_t(e.move), 4);
  put_le(out + 12, uint32_t(e.value), 4);
  put_le(out + 16, uint32_t(e.depth), 4);
  std::memcpy(out + 20, e.padding, 4);
}

void decode_entry(const unsigned char* in, ExpEntry& e) {
  e.key = get_le(in, 8);
  e.move = int32_t(uint32_t(get_le(in + 8, 4)));
  // Narrowing to 32 bits first restores the sign: FE FF FF FF becomes -2.
  e.value = int32_t(uint32_t(get_le(in + 12, 4)));
  e.depth = int32_t(uint32_t(get_le(in + 16, 4)));
  std::memcpy(e.padding, in + 20, 4);
}

FolderLock::FolderLock(const std::string& filePath) {
  folderMutex.lock();
  if (folderDepth++ > 0) return;
  // Without a folder there is nothing to write into either; the write itself reports that.
  folderLock = Platform::lock_folder(Platform::folder_of(filePath));
}

FolderLock::~FolderLock() {
  if (--folderDepth == 0) {
    Platform::unlock_folder(folderLock);
    folderLock = -1;
  }
  folderMutex.unlock();
}

FileState file_state(int fd, Platform::FileOffset& size) {
  size = 0;
  if (Platform::kind_of(fd, &size) != Platform::FileKind::Regular) return FileState::Damaged;
  if (size == 0) return FileState::Empty;
  if (size < SignatureSize || (size - SignatureSize) % RecordSize != 0) return FileState::Damaged;
  char sig[SignatureSize];
  if (Platform::read_at(fd, sig, SignatureSize, 0) != SignatureSize) return FileState::Damaged;
  return std::memcmp(sig, Signature, SignatureSize) == 0 ? FileState::Valid : FileState::Damaged;
}

}  // namespace Experience
