// The nightly run (examples/cron/ketra-nightly) and the cron and systemd files that start it,
// as the build configured them: shellcheck and systemd-analyze find nothing; the script takes
// the working directory and the mask from its settings file, runs ketra there with them and
// reports in UTF-8 what needs a person, per archive what happened and why, on standard output
// (cron's mail) or through sendmail.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive_util.h"
#include "probe_util.h"
#include "run_util.h"
#include "shipped/shipped_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::kConfigured;
using ketra_test::read_file;
using ketra_test::replace_all;
using ketra_test::run_child;
using ketra_test::ScopedTempDir;
using ketra_test::Stream;
using ketra_test::write_file;
using ketra_test::write_script;

const fs::path kNightly = kConfigured / "examples/cron/ketra-nightly";
const fs::path kSettings = kConfigured / "examples/default/ketra";
const fs::path kService = kConfigured / "examples/systemd/ketra.service";
const fs::path kTimer = fs::path(KETRA_SOURCE_DIR) / "examples/systemd/ketra.timer";

std::string user_name() {
  const auto result = run_child({.program = {"id", "-un"}});
  return result.output.substr(0, result.output.find('\n'));
}

std::string host_name() {
  utsname names{};
  uname(&names);
  return names.nodename;
}

// A throwaway root for one nightly run: the working directory work/, a settings file, and a
// stand-in for ketra that notes its arguments, working directory and input, writes the console
// bytes and messages it is given and ends with the status it is given.
class NightlyRoot {
 public:
  NightlyRoot() {
    fs::create_directory(work());
    write_script(dir_.path() / "ketra",
                 "for argument; do printf '%s|' \"$argument\"; done >\"$STAND_IN/arguments\"\n"
                 "pwd >\"$STAND_IN/directory\"\n"
                 "if read -r line; then echo \"$line\" >\"$STAND_IN/input\"; fi\n"
                 "cat \"$STAND_IN/console\"\n"
                 "cat \"$STAND_IN/messages\" >&2\n"
                 "exit \"$(cat \"$STAND_IN/status\")\"\n");
    settings("KETRA_DIR=" + work().string() + "\n");
    stand_in("", "", 0);
  }

  fs::path work() const { return dir_.path() / "work"; }
  fs::path path(const std::string& name) const { return dir_.path() / name; }

  void settings(const std::string& text) const { write_file(path("settings"), text); }
  // The shipped settings file, its working directory this root's.
  void shipped_settings() const {
    settings(replace_all(read_file(kSettings), "KETRA_DIR=/var/lib/ketra\n",
                         "KETRA_DIR=" + work().string() + "\n"));
  }
  void stand_in(const std::string& console, const std::string& messages, int status) const {
    write_file(path("console"), console);
    write_file(path("messages"), messages);
    write_file(path("status"), std::to_string(status));
  }

  // Runs the nightly script with `arguments`, ketra's stand-in in place of ketra (or
  // `ketra_binary`); its standard output and standard error together.
  ketra_test::RunResult run(const std::vector<std::string>& arguments = {},
                            const std::string& ketra_binary = "") const {
    std::vector<std::string> program = {"/bin/sh", kNightly.string()};
    program.insert(program.end(), arguments.begin(), arguments.end());
    return run_child(
        {.program = program,
         .environment = {"KETRA=" + (ketra_binary.empty() ? path("ketra").string() : ketra_binary),
                         "KETRA_SETTINGS=" + path("settings").string(),
                         "KETRA_SENDMAIL=" + path("sendmail").string(),
                         "STAND_IN=" + dir_.path().string()},
         .error = Stream::kPipe});
  }

 private:
  ScopedTempDir dir_;
};

std::string crlf(const std::string& text) { return replace_all(text, "\n", "\r\n"); }

// The console of a run that left one archive of each kind unhandled, in code page 850.
const std::string kUnhandledConsole = crlf(
    "\nDer Pfad zu den Daten lautet: \nlogs\\\n"
    "access.log.1.gz schon verarbeitet, aber seitdem ver\x84ndert.\n"
    "Dateien: 3 \naccess.log.4.gz\naccess.log.4.gz nicht verarbeitet: Archiv nicht lesbar.\n"
    "access.log.3.gz\naccess.log.3.gz nicht verarbeitet: Archiv besch\x84"
    "digt oder unvollst\x84ndig.\n"
    "a b.gz\na b.gz nicht verarbeitet: Name zu lang.\n");

TEST(NightlyRun, ShellcheckFindsNothing) {
  if (const auto why = ketra_test::tool_unavailable("shellcheck", "--version", "shellcheck")) {
    GTEST_SKIP() << *why;
  }
  const auto result =
      run_child({.program = {"shellcheck", kNightly.string()}, .error = Stream::kPipe});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

TEST(NightlyRun, ReportsWhatNeedsAPersonForEachEndOfKetra) {
  const NightlyRoot root;
  const std::string work = root.work().string();
  const std::string failure_console = crlf(
      "\nDer Pfad zu den Daten lautet: \nlogs\\\nDateien: 1 \n\n"
      "STOP  Fehler 61 in Modul KETRA    (0001:0002): Datentr\x84ger voll\n");
  const std::string failure_tail =
      "Die letzten Zeilen der Konsole (" + work + "/console.txt):\n"
      "  Der Pfad zu den Daten lautet: \n  logs\\\n  Dateien: 1 \n"
      "  STOP  Fehler 61 in Modul KETRA    (0001:0002): Datentr\xC3\xA4ger voll\n";
  struct Case {
    int status;
    std::string console;
    std::string messages;
    std::string report;
  } cases[] = {
      {0, crlf("\nDateien: 1 \nex.gz\n"), "", ""},
      // A mask that matches nothing is named on standard error, and so in the report.
      {0, crlf("\nDateien: 0 \n"), "ketra: Keine Datei passt zu access.log*.gz in logs\\.\n",
       "ketra: Keine Datei passt zu access.log*.gz in logs\\.\n"},
      {3, kUnhandledConsole, "",
       "ketra in " + work + ": Archive nicht verarbeitet (Exit-Status 3):\n" +
           work + "/logs/access.log.1.gz: seitdem ver\xC3\xA4ndert; neu einlesen: seine Zeilen"
           " aus ketra.shn l\xC3\xB6schen.\n" +
           work + "/logs/access.log.4.gz: nicht lesbar (darf der Benutzer " + user_name() +
           " es lesen?).\n" +
           work + "/logs/access.log.3.gz: besch\xC3\xA4" "digt oder unvollst\xC3\xA4ndig (kein"
           " gzip, defekt oder noch im Hochladen).\n" +
           work + "/logs/a b.gz: Name zu lang f\xC3\xBCr die 124 Zeichen der Befehlszeile.\n"
           "Nicht lesbare und besch\xC3\xA4" "digte Archive versucht der n\xC3\xA4" "chste Lauf"
           " erneut.\n"
           "Konsole: " + work + "/console.txt; Fehlerbericht: " + work + "/ketra.err\n"},
      {75, crlf("\nKetra l\x84uft bereits in diesem Verzeichnis.\n"), "", ""},
      {1, failure_console, "ketra: 20151201.dls: No space left on device\n",
       "ketra in " + work + " endete mit Exit-Status 1: Fehler.\n"
       "ketra: 20151201.dls: No space left on device\n" + failure_tail},
      {2, failure_console, "",
       "ketra in " + work + " endete mit Exit-Status 2: ketra.pfd fehlt oder nennt kein"
       " Verzeichnis, das es gibt.\n" + failure_tail},
      {130, failure_console, "",
       "ketra in " + work + " endete mit Exit-Status 130: abgebrochen; der n\xC3\xA4" "chste Lauf"
       " verarbeitet das Archiv in Arbeit erneut.\n" + failure_tail},
      {255, failure_console, "",
       "ketra in " + work + " endete mit Exit-Status 255: Start nicht m\xC3\xB6glich.\n" +
           failure_tail},
  };
  std::string console;
  for (const auto& c : cases) {
    root.stand_in(c.console, c.messages, c.status);
    const auto result = root.run();
    EXPECT_EQ(result.status, c.status) << c.status;
    EXPECT_EQ(result.output, c.report) << c.status;
    // Every run's console appended as it came; the report took only this run's part.
    console += c.console;
    EXPECT_EQ(read_file(root.work() / "console.txt"), console) << c.status;
    // ketra ran in the working directory, with no input.
    EXPECT_EQ(read_file(root.path("directory")), work + "\n");
    EXPECT_FALSE(fs::exists(root.path("input")));
  }
}

TEST(NightlyRun, TakesTheMaskFromItsSettings) {
  const NightlyRoot root;
  const std::string dir = "KETRA_DIR=" + root.work().string() + "\n";
  struct Case {
    std::string settings;
    std::string arguments;
  } cases[] = {
      {"", "--|access.log*.gz|"},
      {dir + "KETRA_MASK='ex01*.gz access_log.*.gz'\n", "--|ex01*.gz access_log.*.gz|"},
      // A mask that starts with "-" stays a mask; an empty one is ketra's own, *.gz.
      {dir + "KETRA_MASK='-*.gz'\n", "--|-*.gz|"},
      {dir + "KETRA_MASK=\n", ""},
  };
  for (const auto& c : cases) {
    if (c.settings.empty()) {
      root.shipped_settings();
    } else {
      root.settings(c.settings);
    }
    // A name in the working directory that the mask would match as a shell pattern.
    write_file(root.work() / "access.log.1.gz", "");
    fs::remove(root.path("arguments"));
    EXPECT_EQ(root.run().status, 0) << c.settings;
    EXPECT_EQ(read_file(root.path("arguments")), c.arguments) << c.settings;
  }
}

TEST(NightlyRun, MailsTheReportAsUtf8WithMail) {
  const NightlyRoot root;
  root.settings("KETRA_DIR=" + root.work().string() + "\nKETRA_MAILTO=logs@example.org\n");
  write_script(root.path("sendmail"), "{ echo \"sendmail $*\"; cat; } >>\"$STAND_IN/mail\"\n");

  // A normal end sends nothing.
  EXPECT_EQ(root.run({"--mail"}).status, 0);
  EXPECT_FALSE(fs::exists(root.path("mail")));

  root.stand_in(kUnhandledConsole, "", 3);
  const auto printed = root.run();
  const auto mailed = root.run({"--mail"});
  EXPECT_EQ(mailed.status, 3);
  EXPECT_EQ(mailed.output, "");
  EXPECT_EQ(read_file(root.path("mail")),
            "sendmail -t -oi\nTo: logs@example.org\nSubject: ketra on " + host_name() +
                ": exit status 3\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                "Content-Transfer-Encoding: 8bit\n\n" + printed.output);

  EXPECT_NE(root.run({"--quiet"}).status, 0);
}

// The script on a real log directory with the real ketra and the shipped settings: of the
// access, error and vhost logs beside each other only the compressed access logs are filed,
// and a damaged one is named with its path and what is wrong with it.
TEST(NightlyRun, FilesTheAccessLogsOnly) {
  const NightlyRoot root;
  root.shipped_settings();
  const fs::path logs = root.path("logs");
  for (const char* name : {"access.log.1.gz", "access.log.2.gz", "error.log.1.gz",
                           "other_vhosts_access.log.1.gz"}) {
    ketra_test::write_archive(logs / name, ketra_test::december_archive(1, name));
  }
  write_file(logs / "access.log", "the log that the web server writes\n");
  write_file(logs / "access.log.3.gz", "not gzip\n");
  write_file(root.work() / "ketra.pfd", logs.string() + "\n");

  const auto result = root.run({}, KETRA_BINARY);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.output,
            "ketra in " + root.work().string() + ": Archive nicht verarbeitet (Exit-Status 3):\n" +
                logs.string() + "/access.log.3.gz: besch\xC3\xA4" "digt oder unvollst\xC3\xA4ndig"
                " (kein gzip, defekt oder noch im Hochladen).\n"
                "Nicht lesbare und besch\xC3\xA4" "digte Archive versucht der n\xC3\xA4" "chste"
                " Lauf erneut.\n"
                "Konsole: " + root.work().string() + "/console.txt; Fehlerbericht: " +
                root.work().string() + "/ketra.err\n");
  const std::string ledger = read_file(root.work() / "ketra.shn");
  EXPECT_EQ(ledger, "access.log.1.gz\r\naccess.log.2.gz\r\n");
  EXPECT_EQ(ketra_test::line_count(root.work() / "20151201.dls"), 2u);
}

// Where the nightly script is installed, as the systemd unit names it.
std::string installed_nightly();

TEST(CronExample, RunsTheNightlyScriptAsItsUserWithAUtf8Mail) {
  const std::string cron = read_file(kConfigured / "examples/cron/ketra.cron");
  EXPECT_NE(cron.find("\nMAILTO=root\n"), std::string::npos) << cron;
  EXPECT_NE(cron.find("\nCONTENT_TYPE=\"text/plain; charset=UTF-8\"\n"), std::string::npos);
  EXPECT_NE(cron.find("\n30 2 * * *  ketra  " + installed_nightly() + "\n"), std::string::npos)
      << cron;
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
  // The units as installed, but for the script: the one configured here stands for the
  // installed one, and the man page of this build for the one that Documentation= names.
  ScopedTempDir dir;
  const std::string installed = setting(kService, "ExecStart");
  write_file(dir.path() / "ketra.service",
             replace_all(read_file(kService), "=" + installed + "\n",
                         "=" + kNightly.string() + " --mail\n"));
  fs::copy_file(kTimer, dir.path() / "ketra.timer");
  fs::create_directories(dir.path() / "man/man1");
  fs::copy_file(kConfigured / "doc/ketra.1", dir.path() / "man/man1/ketra.1");
  const auto result = run_child(
      {.program = {"systemd-analyze", "verify", (dir.path() / "ketra.service").string(),
                   (dir.path() / "ketra.timer").string()},
       .environment = {"MANPATH=" + (dir.path() / "man").string()},
       .error = Stream::kPipe});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

std::string installed_nightly() {
  const std::string command = setting(kService, "ExecStart");
  return command.substr(0, command.find(' '));
}

TEST(SystemdExample, RunsTheNightlyScriptAsItsUserWithMail) {
  EXPECT_EQ(setting(kService, "ExecStart"), installed_nightly() + " --mail");
  EXPECT_TRUE(installed_nightly().ends_with("/libexec/ketra/ketra-nightly"));
  EXPECT_EQ(setting(kService, "User"), "ketra");
  EXPECT_EQ(setting(kService, "StandardInput"), "null");
  // The script's statuses that are no failure: archives left unhandled (reported by mail),
  // another run in the directory, a stop.
  std::set<std::string> successes;
  std::istringstream listed(setting(kService, "SuccessExitStatus"));
  for (std::string status; listed >> status;) successes.insert(status);
  EXPECT_EQ(successes, (std::set<std::string>{"3", "75", "130"}));
  EXPECT_EQ(setting(kTimer, "OnCalendar"), "*-*-* 02:30");
}

}  // namespace
