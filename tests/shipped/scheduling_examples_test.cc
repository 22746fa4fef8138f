// The cron and systemd examples: shellcheck and systemd-analyze find nothing in them, and each
// acts on every exit status of ketra as the man page says: 0 quietly, 3 with a warning mail, 75
// as no failure, 130 from a stop as no failure under systemd, any other status as a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "probe_util.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::read_file;
using ketra_test::run_child;
using ketra_test::ScopedTempDir;
using ketra_test::Stream;
using ketra_test::write_file;

const fs::path kExamples = fs::path(KETRA_SOURCE_DIR) / "examples";
const fs::path kCronScript = kExamples / "cron/ketra-nightly";
const char* const kUnits[] = {"ketra.service", "ketra-failed.service", "ketra.timer"};

// `text` with every `from` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) return out.append(text.substr(at));
    out.append(text.substr(at, found - at)).append(to);
    at = found + from.size();
  }
}

// Writes an executable shell script.
void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

TEST(CronExample, ShellcheckFindsNothing) {
  if (const auto why = ketra_test::tool_unavailable("shellcheck", "--version", "shellcheck")) {
    GTEST_SKIP() << *why;
  }
  const auto result =
      run_child({.program = {"shellcheck", kCronScript.string()}, .error = Stream::kPipe});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

TEST(CronExample, ActsOnEachExitStatus) {
  // cron mails what a job prints: a warning on standard output, a failure on standard error.
  struct Case {
    int ketra_status;
    int status;
    std::string output;
    std::string error;
  } cases[] = {
      {0, 0, "", ""},
      {3, 0, "ketra: archives left unhandled, see DIR/ketra.err\n", ""},
      {75, 0, "", ""},
      {1, 1, "", "ketra: exit status 1, see DIR/console.txt\n"},
      {2, 2, "", "ketra: exit status 2, see DIR/console.txt\n"},
      {130, 130, "", "ketra: interrupted, see DIR/console.txt\n"},
      {255, 255, "", "ketra: exit status 255, see DIR/console.txt\n"},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    // Stands for ketra: notes what it was given and ends with the status of the case.
    write_script(dir.path() / "ketra",
                 "echo \"console $#\"\nread -r line && echo \"input $line\"\nexit " +
                     std::to_string(c.ketra_status) + "\n");
    ketra_test::ChildOptions options{
        .program = {"/bin/sh", kCronScript.string()},
        .environment = {"KETRA=" + (dir.path() / "ketra").string(), "KETRA_DIR=" + work.string()}};
    options.error = Stream::kNull;
    const auto output = run_child(options);
    options.output = Stream::kNull;
    options.error = Stream::kPipe;
    const auto error = run_child(options);
    const auto with_dir = [&](const std::string& text) {
      return replace_all(text, "DIR", work.string());
    };
    const std::string name = "ketra exit status " + std::to_string(c.ketra_status);
    EXPECT_EQ(output.status, c.status) << name;
    EXPECT_EQ(error.status, c.status) << name;
    EXPECT_EQ(output.output, with_dir(c.output)) << name;
    EXPECT_EQ(error.output, with_dir(c.error)) << name;
    // ketra ran in the working directory without arguments, with no input, its console
    // appended to console.txt (once per run here).
    EXPECT_EQ(read_file(work / "console.txt"), "console 0\nconsole 0\n") << name;
  }
}

TEST(CronExample, NamesADirectoryWhereCmakeInstallsKetra) {
  // cron's PATH is /usr/bin:/bin; `cmake --install` puts ketra in /usr/local/bin.
  const std::string script = read_file(kCronScript);
  EXPECT_NE(script.find("\nPATH=/usr/local/bin:"), std::string::npos) << script;
}

// A unit file's settings, by name, with its continued lines joined; comments left out.
std::multimap<std::string, std::string> unit_settings(const fs::path& path) {
  const std::string text = replace_all(read_file(path), "\\\n", " ");
  std::multimap<std::string, std::string> settings;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const auto equals = line.find('=');
    if (equals != std::string::npos) {
      settings.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return settings;
}

std::string setting(const fs::path& path, const std::string& name) {
  const auto settings = unit_settings(path);
  const auto found = settings.find(name);
  return found == settings.end() ? "" : found->second;
}

TEST(SystemdExample, SystemdAnalyzeVerifyFindsNothing) {
  if (const auto why = ketra_test::tool_unavailable("systemd-analyze", "--version", "systemd")) {
    GTEST_SKIP() << *why;
  }
  // The units as installed, but for the binary: the one built here stands for /usr/bin/ketra,
  // and the man page of the source for the installed one that Documentation= names.
  ScopedTempDir dir;
  std::vector<std::string> program = {"systemd-analyze", "verify"};
  for (const char* unit : kUnits) {
    write_file(dir.path() / unit,
               replace_all(read_file(kExamples / "systemd" / unit), "=/usr/bin/ketra\n",
                           std::string("=") + KETRA_BINARY + "\n"));
    program.push_back((dir.path() / unit).string());
  }
  fs::create_directories(dir.path() / "man/man1");
  fs::copy_file(fs::path(KETRA_SOURCE_DIR) / "doc/ketra.1", dir.path() / "man/man1/ketra.1");
  const auto result = run_child({.program = program,
                                 .environment = {"MANPATH=" + (dir.path() / "man").string()},
                                 .error = Stream::kPipe});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

// systemd-analyze does not look for the units that OnFailure= names.
TEST(SystemdExample, EveryUnitNamedIsShipped) {
  for (const char* unit : kUnits) {
    for (const char* name : {"OnFailure", "Wants", "Requires", "After", "Unit"}) {
      const std::string named = setting(kExamples / "systemd" / unit, name);
      if (named.empty() || named.ends_with(".target")) continue;
      EXPECT_TRUE(fs::exists(kExamples / "systemd" / named))
          << unit << ": " << name << "=" << named;
    }
  }
  EXPECT_EQ(setting(kExamples / "systemd/ketra.service", "OnFailure"), "ketra-failed.service");
}

// Runs the shell command of an Exec setting ("/bin/sh -c '...'") as systemd would, with `mail`
// and `systemctl` standing in scripts that note what they were given in mail.txt.
std::string run_exec_setting(std::string command, const std::string& exit_status) {
  const std::string prefix = "/bin/sh -c '";
  if (command.starts_with('-')) command.erase(0, 1);
  EXPECT_TRUE(command.starts_with(prefix) && command.ends_with('\'')) << command;
  command = command.substr(prefix.size(), command.size() - prefix.size() - 1);
  // systemd's own expansions: "$$" is a "$" for the shell, %H the host name.
  command = replace_all(replace_all(command, "$$", "$"), "%H", "HOST");
  ScopedTempDir dir;
  fs::create_directory("bin");
  write_script("bin/mail", "{ echo \"mail $*\"; cat; } >>mail.txt\n");
  write_script("bin/systemctl", "echo \"systemctl $*\"\n");
  write_file("ketra.err", "an error record\n");
  const auto result =
      run_child({.program = {"/bin/sh", "-c", command},
                 .environment = {"PATH=" + (dir.path() / "bin").string() + ":/usr/bin:/bin",
                                 "EXIT_STATUS=" + exit_status}});
  EXPECT_EQ(result.status, 0) << command;
  return fs::exists("mail.txt") ? read_file("mail.txt") : "";
}

TEST(SystemdExample, ActsOnEachExitStatus) {
  const fs::path service = kExamples / "systemd/ketra.service";
  // Which statuses fail the unit (and so start ketra-failed.service): all but 0 and these.
  std::set<std::string> successes;
  std::istringstream listed(setting(service, "SuccessExitStatus"));
  for (std::string status; listed >> status;) successes.insert(status);
  EXPECT_EQ(successes, (std::set<std::string>{"3", "75", "130"}));

  // After every run: a warning mail for exit status 3, nothing for any other.
  const std::string after_run = setting(service, "ExecStopPost");
  EXPECT_EQ(run_exec_setting(after_run, "3"),
            "mail -s ketra on HOST: archives unhandled root\nan error record\n");
  for (const char* status : {"0", "1", "2", "75", "130", "255"}) {
    EXPECT_EQ(run_exec_setting(after_run, status), "") << status;
  }
  // After a failure: the unit's status mailed.
  EXPECT_EQ(run_exec_setting(setting(kExamples / "systemd/ketra-failed.service", "ExecStart"), "1"),
            "mail -s ketra on HOST failed root\nsystemctl status --full -n20 ketra.service\n");
}

}  // namespace
