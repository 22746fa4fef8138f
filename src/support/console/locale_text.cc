// Texts in the locale's character set.
#include "support/console/locale_text.h"

#include "platform/terminal_posix.h"

namespace ketra {

void LocaleText::write_to_output() const { write_all(kStandardOutput, text_); }

void LocaleText::write_to_error() const { write_all(kStandardError, text_); }

}  // namespace ketra
