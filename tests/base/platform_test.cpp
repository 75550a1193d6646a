// The platform layer's promises that the engine relies on: memory aligned and
// usable to its last byte, positional file access that leaves no gaps, a
// rename that replaces, a mapping that shows the file, and file kinds.
#include "base/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The sizes sit on and just beside the page and huge-page limits, where a mistake in rounding up
// would show. Both allocators get the same cases, and each block goes back through the free
// function that matches its allocator.
TEST(PlatformMemory, BlocksAreAlignedAndUsableToTheirLastByte) {
  constexpr std::size_t HugePage = 2 * 1024 * 1024;
  const struct {
    std::size_t size, alignment;
  } cases[] = {{1, 64}, {100, 64}, {4096, 4096}, {4097, 4096}, {HugePage - 1, 64},
               {HugePage, 4096}, {HugePage + 1, 64}, {21004800, 4096}};
  for (const auto& c : cases) {
    void* block = Platform::large_page_alloc(c.size, c.alignment);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % c.alignment, 0u) << c.size;
#if !defined(_WIN32)
    // Whole huge pages, which the kernel may then back with them.
    if (c.size >= HugePage) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % HugePage, 0u) << c.size;
    }
#endif
    // Filling the whole block touches every page, so a block shorter than requested is likely to
    // crash here or show up under a memory checker.
    std::memset(block, 0xA5, c.size);
    EXPECT_EQ(static_cast<unsigned char*>(block)[c.size - 1], 0xA5) << c.size;
    Platform::large_page_free(block);

    void* plain = Platform::aligned_alloc(c.size, c.alignment);
    ASSERT_NE(plain, nullptr) << c.size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plain) % c.alignment, 0u) << c.size;
    std::memset(plain, 0x5A, c.size);
    Platform::aligned_free(plain);
  }
}

// Gives each test two file names built from its own name, so that tests of this fixture do not
// meet in the working directory. The files are removed before the test as well as after it,
// because an aborted run may have left them behind.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::string("platform_test_") + info->name() + ".bin";
    other = path + ".other";
    std::remove(path.c_str());
    std::remove(other.c_str());
  }
  void TearDown() override {
    std::remove(path.c_str());
    std::remove(other.c_str());
  }
  std::string path, other;
};

TEST_F(PlatformFiles, PositionalWritesAndReadsMeetExactly) {
  const int fd = Platform::open_file(path, Platform::ReadWrite | Platform::Create | Platform::NoWait);
  ASSERT_GE(fd, 0);
  // Bytes that text-mode files would change on some systems.
  const char head[] = "\r\n\x1a\n", tail[] = "end";
  // Four bytes leave out the terminating null of the array.
  ASSERT_TRUE(Platform::write_at(fd, head, 4, 0));
  // Growing the file from 4 to 10 bytes must fill offsets 4 to 9 with zeros. The tail then lands
  // at 10 to 12, which gives the size of 13 checked below.
  ASSERT_TRUE(Platform::resize_file(fd, 10));
  ASSERT_TRUE(Platform::write_at(fd, tail, 3, 10));
  ASSERT_TRUE(Platform::sync_file(fd));
  Platform::FileOffset size = 0;
  EXPECT_EQ(Platform::kind_of(fd, &size), Platform::FileKind::Regular);
  EXPECT_EQ(size, 13);
  char back[13];
  EXPECT_EQ(Platform::read_at(fd, back, sizeof back, 0), 13);
  EXPECT_EQ(std::memcmp(back, "\r\n\x1a\n\0\0\0\0\0\0end", 13), 0);
  // Reading at the end of the file is no error: it returns 0 bytes, not a negative value.
  EXPECT_EQ(Platform::read_at(fd, back, sizeof back, 13), 0) << "at the end";
  ASSERT_TRUE(Platform::close_file(fd));

  const int again = Platform::open_file(path, Platform::ReadOnly);
  ASSERT_GE(again, 0);
  // Unlike read_at, this call takes no offset: it reads from the descriptor's current position,
  // which is the start of a freshly opened file.
  EXPECT_EQ(Platform::read_some(again, back, 4), 4);
  EXPECT_EQ(std::memcmp(back, head, 4), 0);
  const void* mapped = Platform::map_file(again, 13);
  ASSERT_NE(mapped, nullptr);
  // Closed before the mapped bytes are compared, so the checks below depend on the mapping alone.
  Platform::close_file(again);
  EXPECT_EQ(std::memcmp(mapped, "\r\n\x1a\n", 4), 0) << "the mapping outlives the descriptor";
  EXPECT_EQ(std::memcmp(static_cast<const char*>(mapped) + 10, tail, 3), 0);
  // Takes the same length that was given to map_file.
  Platform::unmap_file(mapped, 13);
}

TEST_F(PlatformFiles, RenameReplacesAndKindsTellFilesApart) {
  for (const std::string& name : {path, other}) {
    const int fd = Platform::open_file(name, Platform::WriteOnly | Platform::Create | Platform::Truncate);
    ASSERT_GE(fd, 0);
    // Each file holds its own name as content. The name in other is six characters longer than
    // path, so the size alone tells later which file survived the rename.
    ASSERT_TRUE(Platform::write_at(fd, name.data(), name.size(), 0));
    Platform::close_file(fd);
  }
  ASSERT_TRUE(Platform::rename_file(other, path)) << "a file in the way is replaced";
  EXPECT_FALSE(Platform::path_exists(other));
  Platform::FileOffset size = 0;
  EXPECT_EQ(Platform::kind_of(path, &size), Platform::FileKind::Regular);
  // The file now found under path has the length of the other name, so its content is what was
  // moved, not what stood there before.
  EXPECT_EQ(size, Platform::FileOffset(other.size()));

  // A folder exists but is not a regular file, so it counts as Other and not as Missing.
  EXPECT_EQ(Platform::kind_of("."), Platform::FileKind::Other);
  EXPECT_TRUE(Platform::folder_writable("."));
  EXPECT_FALSE(Platform::folder_writable("no-such-folder-for-the-platform-test"));
  EXPECT_EQ(Platform::kind_of(path + ".missing"), Platform::FileKind::Missing);
  EXPECT_EQ(Platform::open_file(path + ".missing", Platform::ReadOnly), -1);
  EXPECT_TRUE(Platform::remove_file(path));
  EXPECT_FALSE(Platform::path_exists(path));
}

#if !defined(_WIN32)
// A named pipe with no writer opens at once and is no regular file.
TEST_F(PlatformFiles, NamedPipeOpensWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Without NoWait, a POSIX system would block this open until some process opened the pipe for
  // writing.
  const int fd = Platform::open_file(path, Platform::ReadOnly | Platform::NoWait);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Platform::kind_of(fd), Platform::FileKind::Other);
  Platform::close_file(fd);
}
#endif

TEST(PlatformFolderLock, NestsAcrossLocksOfDifferentFolders) {
  const long long here = Platform::lock_folder(".");
  ASSERT_GE(here, 0);
  // A folder that does not exist gives -1, while a successful lock gives a handle of 0 or more.
  // The failed attempt comes while the first lock is held, and that lock is still released
  // normally afterwards.
  EXPECT_EQ(Platform::lock_folder("no-such-folder-for-the-platform-test"), -1);
  Platform::unlock_folder(here);
  // Taken again at once: the lock was released.
  const long long again = Platform::lock_folder(".");
  ASSERT_GE(again, 0);
  Platform::unlock_folder(again);
}

TEST(PlatformPaths, FolderPartsAndTheExecutablesFolder) {
  EXPECT_FALSE(Platform::has_folder_part("Zelun.exp"));
  EXPECT_TRUE(Platform::has_folder_part("books/main.bin"));
#if defined(_WIN32)
  EXPECT_TRUE(Platform::has_folder_part("C:book.bin"));
  EXPECT_TRUE(Platform::has_folder_part("books\\main.bin"));
#else
  // A program path with a folder part yields that part, without a trailing slash.
  EXPECT_EQ(Platform::executable_folder("/opt/zelun/zelun"), "/opt/zelun");
#if defined(__linux__)
  // A bare name, as a GUI starting the engine through PATH gives it: the
  // folder the system started this program from.
  const std::string folder = Platform::executable_folder("zelun");
  // Both sides are made canonical, so symbolic links or a relative spelling of the same folder do
  // not matter.
  EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical("/proc/self/exe").parent_path());
#endif
#endif
}

// The thread asks for 8 MB of stack and puts a 4 MB array on it, so the test crashes if the
// requested size is ignored and the default is too small.
TEST(PlatformThreads, ThreadRunsOnItsOwnLargeStack) {
  struct Work {
    static void run(void* arg) {
      // Deeper than a default 64 KB or so could hold.
      volatile char deep[4 * 1024 * 1024];
      deep[0] = 1;
      // Writing both ends of the array reaches across its full depth; volatile keeps the compiler
      // from dropping the accesses.
      deep[sizeof deep - 1] = 2;
      *static_cast<int*>(arg) = deep[0] + deep[sizeof deep - 1];
    }
  };
  int result = 0;
  Platform::ThreadHandle handle;
  ASSERT_TRUE(Platform::start_thread(handle, 8 * 1024 * 1024, &Work::run, &result));
  // The join must come before result is read: it guarantees that the thread has finished writing 1
  // + 2.
  Platform::join_thread(handle);
  EXPECT_EQ(result, 3);
}

TEST(PlatformClocks, MonotonicAndCalendar) {
  // The declarators are evaluated from left to right, so a is the earlier reading. Both may fall
  // in the same millisecond, hence "not greater" below.
  const int64_t a = Platform::monotonic_ms(), b = Platform::monotonic_ms();
  EXPECT_LE(a, b);
  // A machine whose clock is set before this fixed moment fails the test.
  EXPECT_GT(Platform::calendar_seconds(), int64_t(1700000000));
}

}  // namespace
