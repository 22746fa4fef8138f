// The built-in command interpreter on a real disk: each command's output bytes and files.
#include "tools/command_interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "archive_util.h"
#include "fault/fault_seam.h"
#include "platform/requests.h"
#include "probe_util.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::read_file;
using ketra_test::ScopedTempDir;
using ketra_test::write_archive;
using ketra_test::write_file;

// The path is relative, so the file lands in the current directory next to the files under test.
// `tree()` and `files()` skip it by exactly this spelling.
constexpr const char* kCapture = "capture.tpm";
const std::string kOneCopied = "        1 Datei(en) kopiert.\r\n";
const std::string kNoneCopied = "        0 Datei(en) kopiert.\r\n";

// Runs a command with its output redirected into the capture file and returns what it wrote;
// how the command ended goes to `outcome` when given.
std::string run(const std::string& verb, const std::vector<std::string>& args,
                CommandOutcome* outcome = nullptr) {
  Command command;
  command.verb = verb;
  command.args = args;
  command.output = CommandOutput::kFile;
  command.output_file = kCapture;
  const CommandOutcome ended = interpret_command(command);
  if (outcome != nullptr) *outcome = ended;
  // The capture is read only after the command has returned. The interpreter itself makes this
  // file, so a command under test can also meet it, as a `dir` of the current directory does.
  return read_file(kCapture);
}

// Every path under the current directory, the capture file left out.
std::set<std::string> tree() {
  // Directories are included, and the set makes the comparison independent of the order in which
  // the disk returns its entries. Only names are compared here; `files()` also compares contents.
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string path = entry.path().lexically_relative(".").string();
    if (path != kCapture) paths.insert(path);
  }
  return paths;
}

// The pending requests are global to the process and a break stops a command, so they are cleared
// on both sides of each test. Otherwise a request left by one test would interrupt the first
// command of the next.
class Interpreter : public ::testing::Test {
 protected:
  void SetUp() override { g_pending_requests.store(0); }
  void TearDown() override { g_pending_requests.store(0); }
  ScopedTempDir dir_;
};

// ---- dir

TEST_F(Interpreter, DirListsRegularFilesInByteOrder) {
  fs::create_directories("logs/sub.gz");  // a directory is never listed
  for (const char* name :
       {"b.gz", "a.GZ", "Z.gz", "_u.gz", "\xc3\xa4.gz", "a.txt", "x.gzip", "noext"}) {
    write_archive(fs::path("logs") / name, name);
  }
  // A symbolic link is never listed, wherever it leads: a link planted among the archives must
  // not make a run copy a file from elsewhere.
  fs::create_symlink("b.gz", "logs/link.gz");
  fs::create_symlink("/etc/passwd", "logs/passwd.gz");
  fs::create_symlink("missing", "logs/dead.gz");
  fs::create_directory_symlink("sub.gz", "logs/dirlink.gz");
  // Byte order puts "Z" (0x5A) before "_" (0x5F), "a" (0x61) and the UTF-8 name (0xC3). The
  // pattern ignores case, so a.GZ matches, but it must cover the whole extension, so x.gzip does
  // not.
  EXPECT_EQ(run("dir", {"logs\\*.gz", "/b"}),
            crlf_lines({"Z.gz", "_u.gz", "a.GZ", "b.gz", "\xc3\xa4.gz"}));
  // As in DOS, `*.*` also matches a name without a dot, here "noext".
  EXPECT_EQ(run("DIR", {"logs/*.*", "/B"}), crlf_lines({"Z.gz", "_u.gz", "a.GZ", "a.txt", "b.gz",
                                                        "noext", "x.gzip", "\xc3\xa4.gz"}));
  EXPECT_EQ(run("dir", {"logs\\link.gz", "/b"}), "");
  // The listing shows the name as it is spelt on disk, not as it was typed in the pattern.
  EXPECT_EQ(run("dir", {"logs\\B.GZ", "/b"}), crlf_lines({"b.gz"}));
}

TEST_F(Interpreter, DirPatternsInTurnEachSorted) {
  for (const char* name : {"b2.gz", "b1.gz", "a2.log", "a1.log"}) {
    write_archive(fs::path("logs") / name, "");
  }
  // The second pattern has no directory part, so it lists the current directory.
  write_archive("c.log", "");
  // Sorting is done within each pattern and not over the whole listing: otherwise a1.log would
  // come before b1.gz.
  EXPECT_EQ(run("dir", {"logs\\*.GZ", "logs\\*.LOG", "*.log", "/b"}),
            crlf_lines({"b1.gz", "b2.gz", "a1.log", "a2.log", "c.log"}));
}

TEST_F(Interpreter, DirOfNothingWritesNothing) {
  write_archive("logs/a.txt", "");
  // Nothing that matches is no failure; a directory that is not there is.
  const struct {
    const char* pattern;
    CommandOutcome::Kind outcome;
  } cases[] = {
      {"logs\\*.gz", CommandOutcome::kDone},
      {"missing\\*.gz", CommandOutcome::kNoSuchFile},
      {"logs\\a.txt\\*.*", CommandOutcome::kNoSuchFile},
      {"D:\\logs\\*.*", CommandOutcome::kNoSuchFile},
  };
  for (const auto& c : cases) {
    // Old content is put into the capture file first, so that an empty result proves the
    // redirection cut the file even though the command wrote nothing.
    write_archive(kCapture, "earlier listing\r\n");
    // The starting value is one that no case expects, so an outcome that was not handed back would
    // show up as a failure.
    CommandOutcome outcome = CommandOutcome::kRefused;
    EXPECT_EQ(run("dir", {c.pattern, "/b"}, &outcome), "") << c.pattern;
    EXPECT_EQ(outcome, c.outcome) << c.pattern;
  }
}

TEST_F(Interpreter, DirDriveCMeansTheRoot) {
  write_archive("logs/a.gz", "");
  const std::string absolute = fs::current_path().string() + "/logs/";
  std::string dos = absolute;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  // Drive C stands for the root directory, in either case and with either kind of slash after it.
  // Any other letter is a drive that does not exist, so the E: listing below is empty even though
  // the same path exists under C:.
  EXPECT_EQ(run("dir", {"C:" + dos + "*.gz", "/b"}), crlf_lines({"a.gz"}));
  EXPECT_EQ(run("dir", {"c:" + absolute + "*.gz", "/b"}), crlf_lines({"a.gz"}));
  EXPECT_EQ(run("dir", {"E:" + dos + "*.gz", "/b"}), "");
}

TEST_F(Interpreter, DirSeesItsOwnFreshOutputFile) {
  // The redirection creates the file before the command runs, as the DOS interpreter does.
  write_archive("a.gz", "");
  EXPECT_EQ(run("dir", {"*.*", "/b"}), crlf_lines({"a.gz", kCapture}));
}

TEST_F(Interpreter, DirLeavesOutNamesThatCannotBeOneListedPath) {
  write_archive("logs/a\nb.gz", "");
  write_archive("logs/c\rd.gz", "");
  write_archive("logs/ab\x1a.gz", "");  // the end-of-data mark would end the listing there
  write_archive("logs/\x01x.gz", "");
  write_archive("logs/ex\\0101012006.gz", "");  // "\\" would name another path when copied
  write_archive("logs/e.gz", "");
  write_archive("logs/z\xc3\xbc.gz", "");
  // The two names left are those that stay one line and one path when the listing is read back.
  // Bytes above 0x7F are not control characters, so the UTF-8 name is kept.
  EXPECT_EQ(run("dir", {"logs\\*.gz", "/b"}), crlf_lines({"e.gz", "z\xc3\xbc.gz"}));
}

// ---- names that a shell would split or redirect

TEST_F(Interpreter, OddCharactersStayInsideOnePath) {
  const std::string directory = "we ird\"dir>x|y&z;w";
  const std::string name = "a b\"c>d|e&f;g.gz";
  write_archive(fs::path(directory) / name, "payload");
  const std::string source = directory + "\\" + name;
  // Taken before any command runs, so that a piece of the odd name treated as a separate file or
  // as a redirection target would show up as an extra path.
  const std::set<std::string> before = tree();

  EXPECT_EQ(run("dir", {directory + "\\*.gz", "/b"}), crlf_lines({name}));
  EXPECT_EQ(run("copy", {source, "ketra.gz", "/y"}), kOneCopied);
  EXPECT_EQ(read_file("ketra.gz"), "payload");
  // The append form names the target first and again last. The target already holds "payload" from
  // the copy before, so appending the same source gives it twice.
  EXPECT_EQ(run("copy", {"ketra.gz", "+", source, "ketra.gz"}), kOneCopied);
  EXPECT_EQ(read_file("ketra.gz"), "payloadpayload");
  EXPECT_EQ(run("copy", {source + "x", "ketra.gz", "/y"}),
            "Datei nicht gefunden - " + source + "x\r\n" + kNoneCopied);
  EXPECT_EQ(tree(), before);  // ketra.gz was removed again by the failed copy
  EXPECT_EQ(run("del", {source}), "");
  std::set<std::string> after = before;
  // The command was given a backslash between directory and name, but `tree()` reports the path as
  // the disk has it, with a slash.
  after.erase(directory + "/" + name);
  EXPECT_EQ(tree(), after);
}

// ---- copy

TEST_F(Interpreter, CopyReplacesTargetByteForByte) {
  std::string bytes;
  // The 17 bytes beyond 3 MiB keep the size from being a round number of blocks, so a short last
  // block is copied too.
  for (std::size_t i = 0; i < (std::size_t{3} << 20) + 17; ++i) {
    bytes.push_back(static_cast<char>((i * 7919) >> 3));
  }
  // The length is given because the literal starts with a zero byte, at which a plain C string
  // would end. The 0x1A among these bytes must not end the copy either.
  bytes += std::string("\0\r\n\x1a\r", 5);
  write_archive("logs/ex060601.gz", bytes);
  write_archive("ketra.gz", std::string(std::size_t{5} << 20, 'o'));  // longer: must not survive
  CommandOutcome outcome = CommandOutcome::kRefused;
  EXPECT_EQ(run("copy", {"logs\\ex060601.gz", "ketra.gz", "/y"}, &outcome), kOneCopied);
  EXPECT_EQ(outcome, CommandOutcome::kDone);
  EXPECT_EQ(read_file("ketra.gz"), bytes);
}

TEST_F(Interpreter, CopyOfUnreadableSourceRemovesTarget) {
  fs::create_directory("logs");
  fs::create_directory("logs/dir.gz");
  // The sources fail in different ways: no such file, a directory in place of a file, no such
  // directory and no such drive. The message repeats the source as typed, and the previous archive
  // is gone after each, so a later step cannot take it for the new one.
  for (const char* source : {"logs\\missing.gz", "logs\\dir.gz", "nodir\\a.gz", "D:\\a.gz"}) {
    write_archive("ketra.gz", "the previous archive");
    CommandOutcome outcome = CommandOutcome::kDone;
    EXPECT_EQ(run("copy", {source, "ketra.gz", "/y"}, &outcome),
              std::string("Datei nicht gefunden - ") + source + "\r\n" + kNoneCopied)
        << source;
    EXPECT_EQ(outcome, CommandOutcome::kNoSuchFile) << source;
    EXPECT_FALSE(fs::exists("ketra.gz")) << source;
  }
}

TEST_F(Interpreter, CopyOntoItselfLeavesTheFile) {
  write_archive("ketra.gz", "archive");
  CommandOutcome outcome = CommandOutcome::kDone;
  // The two spellings differ but lead to one file, so comparing the argument texts would not be
  // enough. The check has to come before the target is emptied or removed, or the only copy of the
  // data would be lost.
  EXPECT_EQ(run("copy", {".\\ketra.gz", "ketra.gz", "/y"}, &outcome),
            "Datei kann nicht auf sich selbst kopiert werden\r\n" + kNoneCopied);
  EXPECT_EQ(outcome, CommandOutcome::kRefused);
  EXPECT_EQ(read_file("ketra.gz"), "archive");
}

TEST_F(Interpreter, CopyIntoUncreatableTargetReportsIt) {
  write_archive("a.gz", "x");
  EXPECT_EQ(run("copy", {"a.gz", "nodir\\ketra.gz", "/y"}),
            "Datei kann nicht erstellt werden - nodir\\ketra.gz\r\n" + kNoneCopied);
}

TEST_F(Interpreter, CopyThatCannotWriteReportsItAndLeavesDevicesAlone) {
  if (const auto why = ketra_test::full_device_unavailable()) GTEST_SKIP() << *why;
  write_archive("a.gz", "bytes");
  // /dev/full can be opened but fails each write as a full disk does. A failed copy normally
  // removes its target, and the check after this one makes sure that a device is left in place.
  EXPECT_EQ(run("copy", {"a.gz", "/dev/full", "/y"}),
            "Datei kann nicht geschrieben werden - /dev/full\r\n" + kNoneCopied);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(run("copy", {"/dev/full", "+", "a.gz", "/dev/full"}),
            "Datei kann nicht geschrieben werden - /dev/full\r\n" + kNoneCopied);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  // A target that is a symbolic link is not appended through: nothing is opened there.
  fs::create_symlink("/dev/full", "full.log");
  EXPECT_EQ(run("copy", {"full.log", "+", "a.gz", "full.log"}),
            "Datei kann nicht erstellt werden - full.log\r\n" + kNoneCopied);
  EXPECT_TRUE(fs::is_symlink("full.log"));
}

TEST_F(Interpreter, CopyPlusAppendsNothingElse) {
  // The addition's bytes go over unchanged; a last-byte end mark of the target is replaced,
  // as every append replaces it, and one further in front stays a byte like any other.
  struct Case {
    std::string target;
    std::string addition;
    std::string after;
  } cases[] = {
      {"start\r\n", "        1 Datei(en) kopiert.\r\n\x1a",
       "start\r\n        1 Datei(en) kopiert.\r\n\x1a"},
      {"start\r\n\x1a", "", "start\r\n"},
      {"start\r\n\x1a", "more\r\n", "start\r\nmore\r\n"},
      {"a\x1a"
       "b\r\n",
       "c",
       "a\x1a"
       "b\r\nc"},
  };
  for (const Case& c : cases) {
    write_archive("ketra.log", c.target);
    write_archive("ketra.tpm", c.addition);
    // The end mark of the target goes even when nothing is added: "start\\r\\n\\x1a" plus an empty
    // file leaves "start\\r\\n". An end mark at the end of the addition is data and is carried
    // over.
    EXPECT_EQ(run("copy", {"ketra.log", "+", "ketra.tpm", "ketra.log"}), kOneCopied) << c.after;
    EXPECT_EQ(read_file("ketra.log"), c.after);
    EXPECT_EQ(read_file("ketra.tpm"), c.addition);
  }
}

TEST_F(Interpreter, CopyPlusCreatesMissingTargetAndKeepsItOnMissingAddition) {
  write_archive("b", "bee");
  // A target that does not exist yet counts as empty, so new.log ends up with just the bytes of
  // the addition, "bee".
  EXPECT_EQ(run("copy", {"new.log", "+", "b", "new.log"}), kOneCopied);
  EXPECT_EQ(read_file("new.log"), "bee");
  // Unlike a plain copy, a failed append keeps its target, because the target holds earlier data
  // that the addition cannot bring back.
  EXPECT_EQ(run("copy", {"new.log", "+", "missing", "new.log"}),
            "Datei nicht gefunden - missing\r\n" + kNoneCopied);
  EXPECT_EQ(read_file("new.log"), "bee");
  // Appending a file to itself would read the bytes it has just written, so it is refused and the
  // three bytes stay as they were.
  EXPECT_EQ(run("copy", {"new.log", "+", "new.log", "new.log"}),
            "Datei kann nicht auf sich selbst kopiert werden\r\n" + kNoneCopied);
  EXPECT_EQ(read_file("new.log"), "bee");
}

TEST_F(Interpreter, MalformedCommandsChangeNothing) {
  write_archive("a", "a");
  struct Case {
    const char* verb;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {"copy", {"a"}, "Syntaxfehler\r\n"},
      {"copy", {"a", "b", "c"}, "Syntaxfehler\r\n"},
      {"copy", {"a", "+", "a", "b"}, "Syntaxfehler\r\n"},
      {"del", {}, "Syntaxfehler\r\n"},
      {"format", {"c:"}, "Befehl oder Dateiname nicht gefunden\r\n"},
      {"call", {"command.com", "/c", "del", "a"}, "Befehl oder Dateiname nicht gefunden\r\n"},
      {"call", {"a"}, "Befehl oder Dateiname nicht gefunden\r\n"},
  };
  // One snapshot serves for all cases because none of them may change anything. The "a" in it
  // shows that the `del` wrapped in a `command.com` call was not carried out.
  const std::set<std::string> before = tree();
  for (const auto& c : cases) {
    CommandOutcome outcome = CommandOutcome::kDone;
    EXPECT_EQ(run(c.verb, c.args, &outcome), c.want) << c.verb << " " << c.args.size();
    EXPECT_EQ(outcome, CommandOutcome::kRefused) << c.verb << " " << c.args.size();
    EXPECT_EQ(tree(), before) << c.verb << " " << c.args.size();
  }
}

// ---- del

TEST_F(Interpreter, DelExactNameOrWildcardMatches) {
  write_archive("ketra", "");
  CommandOutcome outcome = CommandOutcome::kRefused;
  EXPECT_EQ(run("del", {"ketra"}, &outcome), "");
  EXPECT_EQ(outcome, CommandOutcome::kDone);
  EXPECT_FALSE(fs::exists("ketra"));
  EXPECT_EQ(run("del", {"ketra"}, &outcome), "Datei nicht gefunden\r\n");
  EXPECT_EQ(outcome, CommandOutcome::kNoSuchFile);

  // A name that exists as spelt is deleted alone, wildcard characters and all.
  write_archive("a*b", "");
  write_archive("axb", "");
  EXPECT_EQ(run("del", {"a*b"}), "");
  EXPECT_FALSE(fs::exists("a*b"));
  EXPECT_TRUE(fs::exists("axb"));

  write_archive("w/one.TMP", "");
  write_archive("w/two.tmp", "");
  write_archive("w/keep.log", "");
  // The pattern ignores case, so one.TMP goes together with two.tmp, while keep.log and the
  // directory itself stay.
  EXPECT_EQ(run("del", {"w\\*.tmp"}), "");
  EXPECT_EQ(tree(), (std::set<std::string>{"axb", "w", "w/keep.log"}));
  EXPECT_EQ(run("del", {"w\\*.tmp"}), "Datei nicht gefunden\r\n");
}

TEST_F(Interpreter, DelLeavesDirectoriesAlone) {
  write_archive("ketra/inner", "x");
  EXPECT_EQ(run("del", {"ketra"}), "Datei nicht gefunden\r\n");
  // A wildcard that matches only a directory counts as no match, just as the exact name does, and
  // nothing below the directory is touched.
  EXPECT_EQ(run("del", {"ket*"}), "Datei nicht gefunden\r\n");
  EXPECT_EQ(read_file("ketra/inner"), "x");
}

// ---- where the output goes

TEST_F(Interpreter, OutputToNulOrDiscardedWritesNoFile) {
  for (const char* nul : {"nul", "NUL", "Nul"}) {
    Command command{"del", {"missing"}, CommandOutput::kFile, nul};
    interpret_command(command);
    // Without special handling the redirection would make an ordinary file called "nul", in
    // whichever case it was spelt.
    EXPECT_TRUE(tree().empty()) << nul;
  }
  Command discard{"del", {"missing"}, CommandOutput::kDiscard, ""};
  interpret_command(discard);
  EXPECT_TRUE(tree().empty());
  // `tree()` leaves the capture file out, so its absence has to be checked separately.
  EXPECT_FALSE(fs::exists(kCapture));
}

// Runs in a child process, so that what the command writes to standard output can be collected;
// the return value becomes the exit status of the child.
int delete_missing_to_console() {
  interpret_command(Command{"del", {"missing"}, CommandOutput::kConsole, ""});
  return 0;
}

TEST_F(Interpreter, ConsoleOutputGoesToStandardOutput) {
  const auto result = ketra_test::run_in_child(delete_missing_to_console);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "Datei nicht gefunden\r\n");
}

TEST_F(Interpreter, UncreatableOutputFileKeepsTheCommandFromRunning) {
  write_archive("ketra", "x");
  interpret_command(Command{"del", {"ketra"}, CommandOutput::kFile, "nodir\\out.tpm"});
  // The output file is opened before the command starts, so a failure there must leave the file
  // that `del` was to remove.
  EXPECT_TRUE(fs::exists("ketra"));
}

// ---- a break, or a failing disk: no partial output is left

// Every file under the current directory with its bytes, the capture file left out; a FIFO
// shows as "<fifo>" (reading it would wait for a writer).
using Files = std::map<std::string, std::string>;
constexpr const char* kFifo = "<fifo>";

Files files() {
  Files found;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string path = entry.path().lexically_relative(".").string();
    // Directories are skipped, so an empty one left behind would not be noticed here; `tree()`
    // does list them.
    if (path == kCapture || entry.is_directory()) continue;
    found[path] = entry.is_fifo() ? std::string(kFifo) : read_file(entry.path());
  }
  return found;
}

void make_files(const Files& wanted) {
  for (const auto& [path, bytes] : wanted) {
    if (bytes == kFifo) {
      // A failed assertion leaves only this helper, not the calling test, which would then go on
      // without the FIFO. `mkfifo` needs the parent directory to exist already, whereas
      // `write_archive` makes missing ones.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    } else {
      write_archive(path, bytes);
    }
  }
}

// Takes the capture file away as well, so that each case of a table starts from an empty
// directory.
void empty_current_directory() {
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
}

// A command, the files before it, its console output, the files after it and how it ended.
struct CommandCase {
  std::string verb;
  std::vector<std::string> args;
  Files before;
  std::string console;
  Files after;
  // The default suits the two break tests, whose cases leave it out; the failing-disk cases each
  // name their own outcome.
  CommandOutcome::Kind outcome = CommandOutcome::kInterrupted;
};

// Spells the command out in failure messages, since the cases of a table share the same check
// lines.
std::string label(const CommandCase& c) {
  std::string text = c.verb;
  for (const std::string& arg : c.args) text += " " + arg;
  return text;
}

const std::string kLine = ketra_test::gzip_member("line\n");

// With the break already pending, no command does its work, yet an old result must not pass for a
// new one: the earlier ketra.gz, the unpacked "ketra" and unix2dos.out are removed. The append
// target, the inputs and the file to be deleted stay as they were.
TEST_F(Interpreter, BreakBeforeTheCommandLeavesNoPartialOutput) {
  const CommandCase cases[] = {
      {"copy",
       {"a.gz", "ketra.gz", "/y"},
       {{"a.gz", "new"}, {"ketra.gz", "previous"}},
       "",
       {{"a.gz", "new"}}},
      {"copy",
       {"ketra.log", "+", "ketra.tpm", "ketra.log"},
       {{"ketra.log", "log\r\n"}, {"ketra.tpm", "more"}},
       "",
       {{"ketra.log", "log\r\n"}, {"ketra.tpm", "more"}}},
      {"call",
       {"gzip.exe", "-dN", "ketra"},
       {{"ketra.gz", kLine}, {"ketra", "older"}},
       "",
       {{"ketra.gz", kLine}}},
      {"call",
       {"unix2dos.exe", "ketra"},
       {{"ketra", "a\n"}, {"unix2dos.out", "older\r\n"}},
       "",
       {{"ketra", "a\n"}}},
      {"del", {"ketra"}, {{"ketra", "x"}}, "", {{"ketra", "x"}}},
      {"dir", {"*.*", "/b"}, {{"a.gz", "x"}}, "", {{"a.gz", "x"}}},
  };
  for (const CommandCase& c : cases) {
    make_files(c.before);
    // Set only after the files are in place and directly before the command, which has to find the
    // request when it starts.
    g_pending_requests.store(kRequestBreak);
    CommandOutcome outcome = CommandOutcome::kDone;
    EXPECT_EQ(run(c.verb, c.args, &outcome), c.console) << label(c);
    g_pending_requests.store(0);
    EXPECT_EQ(outcome, c.outcome) << label(c);
    EXPECT_EQ(files(), c.after) << label(c);
    empty_current_directory();
  }
}

// Feeds `first` into the FIFO `path`, then requests a break, then feeds `rest`.
std::thread feed_fifo_with_break(const char* path, std::string first, std::string rest) {
  // The texts are moved into the thread, so it does not depend on the caller's strings. `path`
  // stays a bare pointer and must outlive the thread; the callers pass string literals.
  return std::thread([path, first = std::move(first), rest = std::move(rest)] {
    // Opening a FIFO for writing waits until a reader has opened it, so nothing is fed before the
    // command has reached its input.
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) return;
    // A pipe holds far less than the block passed here, so this write returns only once the
    // command has read most of it. The break that follows therefore comes while the command is at
    // work and not before it.
    [[maybe_unused]] ssize_t ignored = ::write(fd, first.data(), first.size());
    g_pending_requests.fetch_or(kRequestBreak);
    std::size_t done = 0;
    // A write into a pipe may take only part of the data, so the loop goes on from what was
    // accepted.
    while (done < rest.size()) {
      const ssize_t written = ::write(fd, rest.data() + done, rest.size() - done);
      if (written <= 0) break;  // the reader stopped: EPIPE
      done += static_cast<std::size_t>(written);
    }
    ::close(fd);
  });
}

class InterpreterBreak : public Interpreter {
 protected:
  void SetUp() override {
    Interpreter::SetUp();
    // A command that stops at the break closes its end of the FIFO while the feeder still writes.
    // By default SIGPIPE would then end the whole test process; ignored, it lets `write` fail with
    // EPIPE, which ends the feeder's loop.
    previous_pipe_ = std::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    std::signal(SIGPIPE, previous_pipe_);
    Interpreter::TearDown();
  }
  void (*previous_pipe_)(int) = nullptr;
};

// Bytes that do not compress, so that their gzip member stays as large as they are.
std::string incompressible(std::size_t size) {
  std::string data;
  // The fixed seed gives the same bytes on each run, and the arithmetic wraps at 32 bits by
  // design.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // The top byte is taken because the low bits of a generator of this kind repeat after short
    // periods, which would let the data compress.
    data.push_back(static_cast<char>(state >> 24));
  }
  return data;
}

TEST_F(InterpreterBreak, BreakWhileTheCommandRunsLeavesNoPartialOutput) {
  const std::size_t block = std::size_t{1} << 20;
  // Random bytes keep the archive at about four blocks. Had they compressed well, the whole
  // archive could go through in the first write and the break would come too late.
  const std::string archive = ketra_test::gzip_member(incompressible(4 * block));
  struct WhileCase {
    CommandCase command;
    const char* fifo;  // the input, fed one block, then a break, then the rest
    std::string input;
  } cases[] = {
      {{"copy", {"source", "ketra.gz", "/y"}, {{"source", kFifo}}, "", {{"source", kFifo}}},
       "source",
       std::string(5 * block, 'a')},
      {{"copy",
        {"ketra.log", "+", "source", "ketra.log"},
        {{"ketra.log", "log\r\n"}, {"source", kFifo}},
        "",
        {{"ketra.log", "log\r\n"}, {"source", kFifo}}},
       "source",
       std::string(5 * block, 'a')},
      {{"call", {"gzip.exe", "-dN", "ketra"}, {{"ketra.gz", kFifo}}, "", {{"ketra.gz", kFifo}}},
       "ketra.gz",
       archive},
      {{"call", {"unix2dos.exe", "ketra"}, {{"ketra", kFifo}}, "", {{"ketra", kFifo}}},
       "ketra",
       std::string(5 * block, '\n')},
  };
  for (const WhileCase& c : cases) {
    make_files(c.command.before);
    // The feeder must be running before the command starts, because each side of a FIFO waits in
    // `open` for the other. Of five blocks one goes in before the break and four are offered after
    // it.
    std::thread feeder =
        feed_fifo_with_break(c.fifo, c.input.substr(0, block), c.input.substr(block));
    CommandOutcome outcome = CommandOutcome::kDone;
    EXPECT_EQ(run(c.command.verb, c.command.args, &outcome), c.command.console) << label(c.command);
    // Joined before the requests are cleared, so that the feeder cannot set the break again
    // afterwards and disturb the next case.
    feeder.join();
    EXPECT_EQ(outcome, c.command.outcome) << label(c.command);
    g_pending_requests.store(0);
    EXPECT_EQ(files(), c.command.after) << label(c.command);
    empty_current_directory();
  }
}

// Armed faults are shared state like the pending requests, so they are cleared even when a test
// ends early; otherwise a fault not yet used up could strike in a later test.
class InterpreterFault : public Interpreter {
 protected:
  void TearDown() override {
    clear_faults();
    Interpreter::TearDown();
  }
};

TEST_F(InterpreterFault, FailingDiskLeavesNoPartialOutput) {
  const std::string big(std::size_t{3} << 20, 'b');  // three blocks: the second write fails
  const std::string none = kNoneCopied;
  struct FaultCase {
    // The number after the error, where given, is how many matching operations succeed first: with
    // 1 the second write fails, after part of the output is already on disk. Without it the first
    // one fails.
    Fault fault;
    CommandCase command;
  } cases[] = {
      {{FaultOperation::kWrite, "ketra.gz", ENOSPC, 1},
       {"copy",
        {"a.gz", "ketra.gz", "/y"},
        {{"a.gz", big}, {"ketra.gz", "previous"}},
        "Datei kann nicht geschrieben werden - ketra.gz\r\n" + none,
        {{"a.gz", big}},
        CommandOutcome::kDiskFull}},
      {{FaultOperation::kWrite, "ketra.gz", EIO},
       {"copy",
        {"a.gz", "ketra.gz", "/y"},
        {{"a.gz", "x"}},
        "Datei kann nicht geschrieben werden - ketra.gz\r\n" + none,
        {{"a.gz", "x"}},
        CommandOutcome::kIoError}},
      {{FaultOperation::kRead, "a.gz", EIO, 1},
       {"copy",
        {"a.gz", "ketra.gz", "/y"},
        {{"a.gz", big}},
        "Datei nicht gefunden - a.gz\r\n" + none,
        {{"a.gz", big}},
        CommandOutcome::kCannotRead}},
      {{FaultOperation::kOpen, "ketra.gz", EACCES},
       {"copy",
        {"a.gz", "ketra.gz", "/y"},
        {{"a.gz", "x"}, {"ketra.gz", "previous"}},
        "Datei kann nicht erstellt werden - ketra.gz\r\n" + none,
        {{"a.gz", "x"}},
        CommandOutcome::kIoError}},
      {{FaultOperation::kWrite, "ketra.log", ENOSPC, 1},
       {"copy",
        {"ketra.log", "+", "ketra.tpm", "ketra.log"},
        {{"ketra.log", "log\r\n"}, {"ketra.tpm", big}},
        "Datei kann nicht geschrieben werden - ketra.log\r\n" + none,
        {{"ketra.log", "log\r\n"}, {"ketra.tpm", big}},
        CommandOutcome::kDiskFull}},
      {{FaultOperation::kWrite, "ketra", ENOSPC, 1},
       {"call",
        {"gzip.exe", "-dN", "ketra"},
        {{"ketra.gz", ketra_test::gzip_member(big)}},
        "gzip: ketra: No space left on device\r\n",
        {{"ketra.gz", ketra_test::gzip_member(big)}},
        CommandOutcome::kDiskFull}},
      {{FaultOperation::kWrite, "ketra", EIO},
       {"call",
        {"gzip.exe", "-dN", "ketra"},
        {{"ketra.gz", kLine}},
        "gzip: ketra: Input/output error\r\n",
        {{"ketra.gz", kLine}},
        CommandOutcome::kIoError}},
      {{FaultOperation::kRead, "ketra.gz", EIO},
       {"call",
        {"gzip.exe", "-dN", "ketra"},
        {{"ketra.gz", kLine}},
        "gzip: ketra.gz: Input/output error\r\n",
        {{"ketra.gz", kLine}},
        CommandOutcome::kCannotRead}},
      {{FaultOperation::kOpen, "ketra", EACCES},
       {"call",
        {"gzip.exe", "-dN", "ketra"},
        {{"ketra.gz", kLine}},
        "gzip: ketra: Permission denied\r\n",
        {{"ketra.gz", kLine}},
        CommandOutcome::kIoError}},
      {{FaultOperation::kWrite, "unix2dos.out", ENOSPC, 1},
       {"call",
        {"unix2dos.exe", "ketra"},
        {{"ketra", big}},
        "unix2dos: unix2dos.out: No space left on device\r\n",
        {{"ketra", big}},
        CommandOutcome::kDiskFull}},
      {{FaultOperation::kWrite, "unix2dos.out", EIO},
       {"call",
        {"unix2dos.exe", "ketra"},
        {{"ketra", "a\n"}, {"unix2dos.out", "older"}},
        "unix2dos: unix2dos.out: Input/output error\r\n",
        {{"ketra", "a\n"}},
        CommandOutcome::kIoError}},
      {{FaultOperation::kRead, "ketra", EIO},
       {"call",
        {"unix2dos.exe", "ketra"},
        {{"ketra", "a\n"}, {"unix2dos.out", "older"}},
        "unix2dos: ketra: Input/output error\r\n",
        {{"ketra", "a\n"}},
        CommandOutcome::kCannotRead}},
      // An archive that cannot be read is no fault of the disk that is written.
      {{FaultOperation::kOpen, "a.gz", EACCES},
       {"copy",
        {"a.gz", "ketra.gz", "/y"},
        {{"a.gz", "x"}, {"ketra.gz", "previous"}},
        "Datei nicht gefunden - a.gz\r\n" + none,
        {{"a.gz", "x"}},
        CommandOutcome::kCannotRead}},
      {{FaultOperation::kOpen, "ketra.log", EACCES},
       {"copy",
        {"ketra.log", "+", "ketra.tpm", "ketra.log"},
        {{"ketra.log", "log\r\n"}, {"ketra.tpm", "more"}},
        "Datei kann nicht erstellt werden - ketra.log\r\n" + none,
        {{"ketra.log", "log\r\n"}, {"ketra.tpm", "more"}},
        CommandOutcome::kIoError}},
      {{FaultOperation::kOpen, "logs", EACCES},
       {"dir",
        {"logs\\*.gz", "/b"},
        {{"logs/a.gz", "x"}},
        "",
        {{"logs/a.gz", "x"}},
        CommandOutcome::kCannotRead}},
      // The output file: one that cannot be made keeps the command from running; one that does
      // not take the output makes a command that was done otherwise fail as its write did.
      {{FaultOperation::kOpen, kCapture, ENOSPC},
       {"copy",
        {"a.gz", "ketra.gz", "/y"},
        {{"a.gz", "x"}},
        "",
        {{"a.gz", "x"}},
        CommandOutcome::kDiskFull}},
      {{FaultOperation::kWrite, kCapture, EIO},
       {"copy",
        {"a.gz", "ketra.gz", "/y"},
        {{"a.gz", "x"}},
        "",
        {{"a.gz", "x"}, {"ketra.gz", "x"}},
        CommandOutcome::kIoError}},
  };
  for (const FaultCase& c : cases) {
    make_files(c.command.before);
    // Armed only after the files have been made, so that the fault is left for the command itself.
    arm_fault(c.fault);
    CommandOutcome outcome = CommandOutcome::kDone;
    EXPECT_EQ(run(c.command.verb, c.command.args, &outcome), c.command.console) << label(c.command);
    EXPECT_EQ(outcome, c.command.outcome) << label(c.command);
    // Proves that the command really ran into the fault. Without this a case whose path or
    // operation no longer matched could go unnoticed.
    EXPECT_EQ(unfired_fault_count(), 0u) << label(c.command);
    clear_faults();
    // Checked with no fault armed, so the files are read undisturbed. In the append case on a full
    // disk, ketra.log grows by the first block before the second write fails, and must be back to
    // its five bytes "log\\r\\n" here.
    EXPECT_EQ(files(), c.command.after) << label(c.command);
    empty_current_directory();
  }
}

}  // namespace
}  // namespace ketra
