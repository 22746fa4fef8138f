// The run driver.
#include "app/run_driver.h"

#include "support/command.h"
#include "support/console.h"
#include "support/ending.h"
#include "support/statement_check.h"

namespace ketra {
namespace {

constexpr std::string_view kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void print_banner() {
  statement_check();
  console_print({""});
  console_print({"Ketra - Logs von Trevisor nach Tagen sortieren."});
  console_print({kAttribution, ", Version ", kVersionText, " vom 1. Juni 2006."});
  console_print({"Siehe auch ", kHomeAddress});
}

}  // namespace

RunConstants make_run_constants() {
  RunConstants constants;
  statement_check();
  constants.quote_mark = char_text(34);
  constants.quote_pair = text_concat(constants.quote_mark, constants.quote_mark);
  constants.spaced_quote_pair =
      text_concat(text_concat(" ", constants.quote_pair), " ");
  for (int month = 1; month <= 12; ++month) {
    statement_check();
    text_array_at(constants.month_table, month) = Text(kMonthAbbreviations[month - 1]);
  }
  for (int month = 1; month <= 12; ++month) {
    statement_check();
    constants.month_string =
        text_concat(constants.month_string, text_array_at(constants.month_table, month));
  }
  return constants;
}

void run_driver() {
  statement_check();
  print_banner();
  const RunConstants constants = make_run_constants();

  statement_check();
  const std::int64_t archive_count = 0;
  console_print({"Dateien:", print_form(archive_count)});

  statement_check();
  const std::int64_t day_count = 0;
  console_print({" mit", print_form(day_count)}, LineEnd::kNo);
  console_print({"Eintraegen."});

  statement_check();
  program_end();
}

int ketra_main(const std::vector<std::string>& arguments) {
  set_program_arguments(arguments);
  g_pending_requests.fetch_or(kRequestStartWatch);
  return run_program(run_driver);
}

}  // namespace ketra
