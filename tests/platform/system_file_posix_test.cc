// The system-file layer: errno as error numbers and texts, missing files told from missing
// directories, creation that never shortens, replacement that never writes through a link,
// whole reads, cutting a last byte, appending, and the directory scan with its failures.
#include "platform/system_file_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

#include "failure_util.h"
#include "fault/fault_seam.h"
#include "platform/system_error_posix.h"
#include "probe_util.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::read_file;
using ketra_test::write_file;

TEST(SystemFile, ErrorNumbersByMeaning) {
  constexpr ErrorNumber kOtherwise = kErrInternal;
  const struct {
    int error;
    ErrorNumber number;
  } cases[] = {
      {ENOENT, kErrFileNotFound},
      {ENOTDIR, kErrPathNotFound},
      {ELOOP, kErrPathFileAccess},
      {EACCES, kErrPathFileAccess},
      {EPERM, kErrPathFileAccess},
      {EISDIR, kErrPathFileAccess},
      {EROFS, kErrPermissionDenied},
      {ETXTBSY, kErrPermissionDenied},
      {EBUSY, kErrPermissionDenied},
      {ENOSPC, kErrDiskFull},
      {EDQUOT, kErrDiskFull},
      {EFBIG, kErrDiskFull},
      {EMFILE, kErrTooManyFiles},
      {ENFILE, kErrTooManyFiles},
      {ENAMETOOLONG, kErrBadFileName},
      {EIO, kErrDeviceIo},
      {ENXIO, kErrDeviceUnavailable},
      {ENODEV, kErrDeviceUnavailable},
      {ENOMEDIUM, kErrDiskNotReady},
      {EMEDIUMTYPE, kErrDiskMedia},
      {ESPIPE, kErrBadRecordNumber},
      {EOVERFLOW, kErrBadRecordNumber},
      {ENOMEM, kErrOutOfMemory},
      {EINVAL, kOtherwise},
      {0, kOtherwise},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system_error_number(c.error, kOtherwise), c.number) << c.error;
  }
}

// The texts are coarser than the numbers. ENOENT and ENOTDIR read the same, so the distinction
// made on opening does not show in messages, and a code without its own text, such as EINVAL,
// reads as an input/output error.
TEST(SystemFile, ErrorTextsOfTheTools) {
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {ENOENT, "No such file or directory"}, {ENOTDIR, "No such file or directory"},
      {EACCES, "Permission denied"},         {EISDIR, "Is a directory"},
      {ENOSPC, "No space left on device"},   {EDQUOT, "No space left on device"},
      {EROFS, "Read-only file system"},      {EFBIG, "File too large"},
      {EMFILE, "Too many open files"},       {EIO, "Input/output error"},
      {EINVAL, "Input/output error"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_error_text(c.error), c.text) << c.error;
}

// The system's own open gives ENOENT both for a missing file and for a missing directory above it,
// so the layer has to find out which it was. It must also refuse "sub" itself, because a plain
// read-only open of a directory succeeds.
TEST(SystemFile, OpenTellsMissingFileFromMissingDirectory) {
  ketra_test::ScopedTempDir dir;
  write_file("file", "x");
  fs::create_directory("sub");
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"missing", ENOENT}, {"sub/missing", ENOENT}, {"nodir/x", ENOTDIR},
      {"file/x", ENOTDIR}, {"sub", EISDIR},         {"/nodir-ketra/x", ENOTDIR},
  };
  for (const auto& c : cases) {
    // Cleared so that a code left by the previous row cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(system_open(c.path, FileAccess::kReadOnly), -1) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  errno = 0;
  EXPECT_EQ(system_open_new("nodir/x"), -1);
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  EXPECT_FALSE(system_create("nodir/x"));
  EXPECT_EQ(errno, ENOTDIR);
  for (const char* path : {"nodir/x", "sub"}) {
    // Starts as true, so the false expected below shows that the function sets it even when it
    // fails. Neither path is a missing file that could be made: one lacks its directory, the other
    // is a directory.
    bool was_missing = true;
    errno = 0;
    EXPECT_EQ(system_open_or_create(path, FileAccess::kReadWrite, was_missing), -1) << path;
    EXPECT_EQ(errno, std::string(path) == "sub" ? EISDIR : ENOTDIR) << path;
    EXPECT_FALSE(was_missing) << path;
  }
}

TEST(SystemFile, OpenOrCreateMakesAMissingFileInTheSameOpening) {
  ketra_test::ScopedTempDir dir;
  write_file("old", "content");
  for (const char* name : {"new", "old"}) {
    // One opening that finds no file and one that makes it: the file made is never opened
    // again, which a file system that does not show a new file at once could refuse.
    arm_fault({FaultOperation::kOpen, name, EIO, 2});
    bool was_missing = false;
    FileDescriptor file(system_open_or_create(name, FileAccess::kReadWrite, was_missing));
    // The fault lets two openings pass and would fail the third. That it is still waiting shows
    // there was no third.
    EXPECT_EQ(unfired_fault_count(), 1u) << name;
    // An unfired fault stays armed and would otherwise reach into the next round.
    clear_faults();
    ASSERT_TRUE(file.valid()) << name;
    EXPECT_EQ(was_missing, std::string(name) == "new") << name;
    ASSERT_TRUE(system_write(file.get(), "x"));
  }
  // Never shortened: written at its start.
  EXPECT_EQ(read_file("new"), "x");
  // One byte written over the "c" of "content"; the other six remain.
  EXPECT_EQ(read_file("old"), "xontent");
  // A refused making is told as such.
  arm_fault({FaultOperation::kOpen, "made", EACCES, 1});
  // The first opening passes and finds no file, and the second, which should make it, is refused.
  // The flag has to turn true although the call fails, so that a caller can tell this from an
  // existing file that would not open.
  bool was_missing = false;
  errno = 0;
  EXPECT_EQ(system_open_or_create("made", FileAccess::kReadWrite, was_missing), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(was_missing);
  clear_faults();
}

TEST(SystemFile, CreateLeavesAnExistingFileAlone) {
  ketra_test::ScopedTempDir dir;
  ASSERT_TRUE(system_create("new"));
  EXPECT_EQ(read_file("new"), "");
  write_file("old", "content");
  ASSERT_TRUE(system_create("old"));
  EXPECT_EQ(read_file("old"), "content");
}

// The openings that make a missing file, and the appending built on them, never go through a
// symbolic link under the name, to a file or to none: ELOOP, the link and what it names as they
// were. Only the opening asked to follows it; the file that is made anew replaces the link.
TEST(SystemFile, OpeningsThatMakeAFileNeverGoThroughALinkUnlessAsked) {
  ketra_test::ScopedTempDir dir;
  // Each opens "name" for writing and says whether it did; `created` as the opening tells it.
  const std::function<bool(bool&)> openings[] = {
      [](bool& created) {
        return FileDescriptor(system_open_or_create("name", FileAccess::kReadWrite, created))
            .valid();
      },
      [](bool& created) {
        FileDescriptor file;
        created = false;
        return system_open_for_append("name", file) >= 0;
      },
  };
  for (const bool to_a_file : {true, false}) {
    SCOPED_TRACE(to_a_file ? "a link to a file" : "a link to none");
    const auto plant_link = [to_a_file](std::string_view bytes) {
      fs::remove("name");
      fs::remove("elsewhere");
      if (to_a_file) write_file("elsewhere", bytes);
      fs::create_symlink("elsewhere", "name");
    };
    for (const auto& opening : openings) {
      plant_link("not ours\x1a");
      bool created = true;
      errno = 0;
      EXPECT_FALSE(opening(created));
      EXPECT_EQ(errno, ELOOP);
      EXPECT_FALSE(created);
      EXPECT_TRUE(fs::is_symlink("name"));
      EXPECT_EQ(fs::exists("elsewhere"), to_a_file);
      if (to_a_file) {
        EXPECT_EQ(read_file("elsewhere"), "not ours\x1a");
      }
    }

    // Through a link only to a file that exists: a link to none never makes its target.
    plant_link("not ours");
    bool created = true;
    errno = 0;
    FileDescriptor followed(
        system_open_or_create_through_link("name", FileAccess::kReadWrite, created));
    EXPECT_TRUE(fs::is_symlink("name"));
    if (to_a_file) {
      ASSERT_TRUE(followed.valid());
      EXPECT_FALSE(created);
      ASSERT_TRUE(system_write(followed.get(), "x"));
      EXPECT_TRUE(followed.close());
      EXPECT_EQ(read_file("elsewhere"), "xot ours");
    } else {
      EXPECT_FALSE(followed.valid());
      EXPECT_EQ(errno, ELOOP);
      EXPECT_FALSE(fs::exists("elsewhere"));
    }

    plant_link("not ours");
    ASSERT_TRUE(system_create("name"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("name")));
    EXPECT_EQ(read_file("name"), "");
    EXPECT_EQ(fs::exists("elsewhere"), to_a_file);
  }
  // A name that a link holds is never the file it names: that file is replaced, not followed.
  fs::remove("name");
  write_file("elsewhere", "not ours");
  fs::create_symlink("elsewhere", "name");
  const FileDescriptor named(system_open("elsewhere", FileAccess::kReadOnly));
  ASSERT_TRUE(named.valid());
  EXPECT_FALSE(system_same_file("name", named.get()));
  EXPECT_TRUE(system_same_file("elsewhere", named.get()));
}

// Covers the two ways to open for writing: system_open_new puts a new file under the name, while
// system_open works on the file already there.
TEST(SystemFile, OpenNewReplacesTheFileAndOpenKeepsIt) {
  ketra_test::ScopedTempDir dir;
  // A second name of the old file keeps its bytes: the name gets a new file.
  write_file("work", "the previous archive");
  fs::create_hard_link("work", "other-name");
  FileDescriptor replaced(system_open_new("work"));
  ASSERT_TRUE(replaced.valid());
  ASSERT_TRUE(system_write(replaced.get(), "new"));
  EXPECT_TRUE(replaced.close());
  EXPECT_EQ(read_file("work"), "new");
  // Emptying the old file in place would have emptied it under this name too, since both names led
  // to the same file.
  EXPECT_EQ(read_file("other-name"), "the previous archive");

  FileDescriptor kept(system_open("work", FileAccess::kReadWrite));
  ASSERT_TRUE(kept.valid());
  // The seek returns the new position, which is the length 3. Writing "er" there makes "newer",
  // and cutting to 4 bytes leaves "newe".
  EXPECT_EQ(system_seek_end(kept.get()), 3);
  ASSERT_TRUE(system_write(kept.get(), "er"));
  ASSERT_TRUE(system_truncate(kept.get(), 4));
  EXPECT_TRUE(kept.close());
  EXPECT_EQ(read_file("work"), "newe");

  // A new file is its owner's alone, whatever the umask and the old file's permissions.
  fs::permissions("work", fs::perms::all);
  // With a umask of 0 nothing is masked out, so the narrow permissions checked below must come
  // from the call itself.
  const mode_t old_mask = umask(0);
  FileDescriptor again(system_open_new("work"));
  // The umask belongs to the whole process, so it is put back before an ASSERT can leave the test.
  umask(old_mask);
  ASSERT_TRUE(again.valid());
  EXPECT_TRUE(again.close());
  EXPECT_EQ(fs::status("work").permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // A symbolic link under the name is replaced, never followed: the file it names is untouched.
  write_file("elsewhere", "not ours");
  fs::remove("work");
  fs::create_symlink("elsewhere", "work");
  FileDescriptor instead(system_open_new("work"));
  ASSERT_TRUE(instead.valid());
  ASSERT_TRUE(system_write(instead.get(), "ours"));
  EXPECT_TRUE(instead.close());
  EXPECT_FALSE(fs::is_symlink("work"));
  EXPECT_EQ(read_file("work"), "ours");
  EXPECT_EQ(read_file("elsewhere"), "not ours");
}

// Only an empty file of the owner's alone, 0600 and under one name, is opened as it is: any
// other is made anew as system_open_new makes it, a second name or a link keeping what it held.
TEST(SystemFile, OpenEmptiedKeepsOnlyAnEmptyFileOfTheOwnersAlone) {
  const struct {
    const char* name;
    const char* bytes;
    fs::perms perms;
    bool second_name;
    bool link;
    bool kept;
  } cases[] = {
      {"empty, 0600", "", fs::perms::owner_read | fs::perms::owner_write, false, false, true},
      {"with bytes", "old", fs::perms::owner_read | fs::perms::owner_write, false, false, false},
      {"readable by others", "", fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::others_read, false, false, false},
      {"under a second name", "", fs::perms::owner_read | fs::perms::owner_write, true, false,
       false},
      {"a link", "", fs::perms::owner_read | fs::perms::owner_write, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ketra_test::ScopedTempDir dir;
    write_file(c.link ? "elsewhere" : "capture", c.bytes);
    fs::permissions(c.link ? "elsewhere" : "capture", c.perms);
    if (c.link) fs::create_symlink("elsewhere", "capture");
    if (c.second_name) fs::create_hard_link("capture", "other-name");
    // Held open, the file under the name before: it sees the new bytes only when kept.
    FileDescriptor before(system_open("capture", FileAccess::kReadOnly));
    ASSERT_TRUE(before.valid());
    FileDescriptor file(system_open_emptied("capture"));
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(system_write(file.get(), "new"));
    EXPECT_TRUE(file.close());
    EXPECT_EQ(system_size(before.get()), c.kept ? 3 : static_cast<std::int64_t>(
                                                             std::string_view(c.bytes).size()));
    EXPECT_FALSE(fs::is_symlink("capture"));
    EXPECT_EQ(fs::status("capture").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file("capture"), "new");
    if (c.second_name) {
      EXPECT_EQ(read_file("other-name"), "");
    }
    if (c.link) {
      EXPECT_EQ(read_file("elsewhere"), "");
    }
  }
}

// The result is the length after the call, whether or not a byte was cut. At most one byte goes:
// "a\x1a\x1a" keeps its first \x1a and gives 2, and a \x1a that is not last stays, giving 3. The
// last row splits its literals because "\x1ab" would be read as one longer hex escape.
TEST(SystemFile, CutLastByteOnlyWhenItIsTheOneAsked) {
  ketra_test::ScopedTempDir dir;
  const struct {
    std::string before;
    std::int64_t length;
    std::string after;
  } cases[] = {
      {"", 0, ""},
      {"\x1a", 0, ""},
      {"ab\x1a", 2, "ab"},
      {"a\x1a\x1a", 2, "a\x1a"},
      {"a\x1a"
       "b",
       3,
       "a\x1a"
       "b"},
  };
  for (const auto& c : cases) {
    write_file("f", c.before);
    FileDescriptor file(system_open("f", FileAccess::kReadWrite));
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(system_cut_last_byte(file.get(), '\x1a'), c.length) << c.before.size();
    EXPECT_TRUE(file.close());
    EXPECT_EQ(read_file("f"), c.after) << c.before.size();
  }
}

// The seek to 0 would make an ordinary write turn "abc" into "dbc". In append mode the system
// moves to the end before each write, so the result is "abcd".
TEST(SystemFile, AfterSetAppendEveryWriteGoesToTheEnd) {
  ketra_test::ScopedTempDir dir;
  write_file("f", "abc");
  FileDescriptor file(system_open("f", FileAccess::kReadWrite));
  ASSERT_TRUE(file.valid());
  ASSERT_TRUE(system_set_append(file.get()));
  ASSERT_TRUE(system_seek(file.get(), 0));
  ASSERT_TRUE(system_write(file.get(), "d"));
  EXPECT_EQ(read_file("f"), "abcd");
}

// "loop" is a link to itself, so it cannot be resolved and counts as no directory. A trailing
// slash is accepted after a directory but does not turn "file/" into one.
TEST(SystemFile, IsDirectoryFollowsLinks) {
  ketra_test::ScopedTempDir dir;
  fs::create_directory("sub");
  write_file("file", "x");
  fs::create_directory_symlink("sub", "to-sub");
  fs::create_symlink("loop", "loop");
  for (const char* path : {"sub", "to-sub", "sub/", "/"})
    EXPECT_TRUE(system_is_directory(path)) << path;
  for (const char* path : {"file", "loop", "missing", "file/"}) {
    EXPECT_FALSE(system_is_directory(path)) << path;
  }
}

TEST(SystemFile, ReadCollectsWholeBlocksFromPositionOrOffset) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The bytes arrive in three writes; one read still delivers all that was asked for.
  std::thread writer([fd = fds[1]] {
    for (const char* piece : {"abc", "def", "gh"}) {
      ASSERT_TRUE(system_write(fd, piece));
      // Makes it likelier, though not certain, that the reader sees the pieces one at a time.
      std::this_thread::yield();
    }
    // Closing the writing end gives the reader its end of file; without it the read that asks for
    // 16 bytes would wait forever.
    system_close(fd);
  });
  char buffer[16] = {};
  EXPECT_EQ(system_read(fds[0], buffer, 6), 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  EXPECT_EQ(system_read(fds[0], buffer, sizeof buffer), 2);  // fewer only at the end
  // At the end of the data the result is 0, not the -1 of a failure.
  EXPECT_EQ(system_read(fds[0], buffer, sizeof buffer), 0);
  writer.join();
  system_close(fds[0]);

  ketra_test::ScopedTempDir dir;
  write_file("f", "0123456789");
  FileDescriptor file(system_open("f", FileAccess::kReadOnly));
  // The fourth argument is an offset from the start of the file: three bytes from 6 on are "678".
  EXPECT_EQ(system_read(file.get(), buffer, 3, 6), 3);
  EXPECT_EQ(std::string(buffer, 3), "678");
  EXPECT_EQ(system_read(file.get(), buffer, 4), 4);  // the position did not move
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Only bytes 8 and 9 lie past the offset, so the count falls short of the eight asked for.
  EXPECT_EQ(system_read(file.get(), buffer, 8, 8), 2);
}

TEST(SystemFile, DeviceWritesAndSyncs) {
  if (const auto why = ketra_test::full_device_unavailable()) GTEST_SKIP() << *why;
  // This device refuses every write with ENOSPC, which gives a full disk without filling one.
  const int full = system_open("/dev/full", FileAccess::kWriteOnly);
  ASSERT_GE(full, 0);
  errno = 0;
  EXPECT_FALSE(system_write(full, "x"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(system_close(full));

  // A device has nothing to put on a disk; that is no failure.
  const int null = system_open("/dev/null", FileAccess::kWriteOnly);
  ASSERT_GE(null, 0);
  // The system's own sync call refuses such a device with an error, which the layer has to turn
  // into success.
  EXPECT_TRUE(system_sync(null));
  EXPECT_TRUE(system_close(null));
}

// system_remove_file is called for its effect alone, even on a directory and a missing name;
// system_remove reports a missing file through its result and errno. For a link, the link itself
// goes and the device it names stays.
TEST(SystemFile, RemoveFileLeavesDirectoriesAndDevicesAlone) {
  ketra_test::ScopedTempDir dir;
  write_file("plain", "x");
  fs::create_symlink("/dev/null", "link");
  fs::create_directory("sub");
  for (const char* path : {"plain", "link", "sub", "missing"}) system_remove_file(path);
  // Asks about the name itself and does not follow a link, so a link left behind would still be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status("plain")));
  EXPECT_FALSE(fs::exists(fs::symlink_status("link")));
  EXPECT_TRUE(fs::is_directory("sub"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  errno = 0;
  EXPECT_FALSE(system_remove("missing"));
  EXPECT_EQ(errno, ENOENT);
}

TEST(SystemFile, ScratchDirectoryGoesWithItsFilesAndNeverThroughALink) {
  ketra_test::ScopedTempDir dir;
  fs::create_directory("outside");
  write_file("outside/kept", "x");
  struct Case {
    const char* label;
    void (*plant)();
    bool removed;
  } cases[] = {
      {"nothing", [] {}, true},
      {"a directory with files and links",
       [] {
         fs::create_directory("w");
         write_file("w/a", "x");
         fs::create_symlink("../outside", "w/to_directory");
         fs::create_symlink("../outside/kept", "w/to_file");
       },
       true},
      {"a link to a directory", [] { fs::create_directory_symlink("outside", "w"); }, true},
      {"a plain file", [] { write_file("w", "x"); }, true},
      {"a directory holding one",
       [] {
         fs::create_directories("w/inner");
         write_file("w/a", "x");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.plant();
    errno = 0;
    EXPECT_EQ(system_remove_scratch_directory("w"), c.removed);
    if (c.removed) {
      EXPECT_FALSE(fs::exists(fs::symlink_status("w")));
    } else {
      EXPECT_EQ(errno, ENOTEMPTY);
      EXPECT_FALSE(fs::exists("w/a"));
      EXPECT_FALSE(system_make_private_directory("w")) << "made only empty";
      fs::remove_all("w");
    }
    EXPECT_EQ(read_file("outside/kept"), "x");
    // Made anew, empty and its owner's alone.
    write_file("w", "x");
    ASSERT_TRUE(system_make_private_directory("w"));
    EXPECT_TRUE(fs::is_empty("w"));
    EXPECT_EQ(fs::status("w").permissions(), fs::perms::owner_all);
    fs::remove("w");
  }
}

TEST(SystemFile, RenameReplacesTheTarget) {
  ketra_test::ScopedTempDir dir;
  write_file("from", "new");
  write_file("to", "old");
  ASSERT_TRUE(system_rename("from", "to"));
  EXPECT_EQ(read_file("to"), "new");
  EXPECT_FALSE(fs::exists("from"));
  errno = 0;
  // The first renaming used up the source, so the second fails with ENOENT.
  EXPECT_FALSE(system_rename("from", "to"));
  EXPECT_EQ(errno, ENOENT);
}

// The directory is given as a prefix with its slash, and an empty prefix means the current
// directory. Names come back without the prefix, and each call replaces the earlier contents of
// the list.
TEST(SystemFile, ListMatchingFindsRegularFilesWithoutRegardToCaseAndNoLinks) {
  ketra_test::ScopedTempDir dir;
  for (const char* name : {"b.gz", "A.GZ", "c.txt"}) write_file(name, "x");
  fs::create_directory("d.gz");
  fs::create_symlink("c.txt", "link.gz");
  fs::create_symlink("missing", "dead.gz");
  fs::create_directory_symlink("d.gz", "dirlink.gz");
  fs::create_directory("sub");
  write_file("sub/e.gz", "x");

  std::vector<std::string> names;
  // No symbolic link is listed, not even one that leads to a regular file.
  ASSERT_TRUE(system_list_matching("", NamePattern("*.gz"), names));
  // A directory promises no order of its own, so this comparison relies on the list being sorted;
  // the files were created the other way round.
  EXPECT_EQ(names, (std::vector<std::string>{"A.GZ", "b.gz"}));
  ASSERT_TRUE(system_list_matching("sub/", NamePattern("?.GZ"), names));
  EXPECT_EQ(names, std::vector<std::string>{"e.gz"});
  EXPECT_FALSE(system_list_matching("missing/", NamePattern("*"), names));
  // The list still held "e.gz" from the call before, so a failed scan must empty it.
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(system_list_matching("c.txt/", NamePattern("*"), names));
}

bool always_stop() { return true; }

TEST(SystemFile, ListMatchingReportsAFailedReadingAndStopsWhenAsked) {
  ketra_test::ScopedTempDir dir;
  fs::create_directory("logs");
  for (const char* name : {"a.gz", "b.gz", "c.gz"}) write_file(fs::path("logs") / name, "x");
  // An entry from before, to show that a failed scan does not leave the caller with old names.
  std::vector<std::string> names{"left over"};
  // The directory's third entry cannot be read: what was found before it does not count.
  arm_fault({.operation = FaultOperation::kRead, .file = "logs", .error = EIO, .passes = 2});
  errno = 0;
  EXPECT_FALSE(system_list_matching("logs/", NamePattern("*.gz"), names));
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(names.empty());
  // The fault has fired, so the EIO above came from reading the directory and not from opening it.
  EXPECT_EQ(unfired_fault_count(), 0u);
  clear_faults();

  arm_fault({.operation = FaultOperation::kOpen, .file = "logs", .error = EACCES});
  EXPECT_FALSE(system_list_matching("logs/", NamePattern("*.gz"), names));
  EXPECT_EQ(errno, EACCES);
  clear_faults();

  // A scan that is told to stop still returns true, so success alone does not mean that the list
  // is complete; a caller that passes a stop function has to check that condition itself.
  EXPECT_TRUE(system_list_matching("logs/", NamePattern("*.gz"), names, always_stop));
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace ketra
