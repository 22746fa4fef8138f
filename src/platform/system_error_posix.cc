// The two tables from errno: error numbers and tool texts; and the system's own text.
#include "platform/system_error_posix.h"

#include <locale.h>
#include <string.h>

#include <cerrno>

namespace ketra {

ErrorNumber system_error_number(int error, ErrorNumber otherwise) {
  switch (error) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:  // a symbolic link where the program's own file must be: not followed
      return kErrPathFileAccess;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return kErrPermissionDenied;  // write-protected, shared or locked
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case EMFILE:
    case ENFILE:
      return kErrTooManyFiles;
    case ENAMETOOLONG:
      return kErrBadFileName;
    case ENXIO:
    case ENODEV:
      return kErrDeviceUnavailable;
    case ENOMEDIUM:
      return kErrDiskNotReady;
    case EMEDIUMTYPE:
      return kErrDiskMedia;
    case ESPIPE:
    case EOVERFLOW:
      return kErrBadRecordNumber;  // the position cannot be set
    case ENOMEM:
      return kErrOutOfMemory;
    case EIO:
      return kErrDeviceIo;
    default:
      return otherwise;
  }
}

// The views refer to string literals, so they stay valid for the whole run and need no copy.
std::string_view system_error_text(int error) {
  switch (error) {
    case ENOENT:
    // Shares the text of ENOENT, so the change made by refine_missing does not show in what is
    // printed.
    case ENOTDIR:
      return "No such file or directory";
    case EACCES:
    case EPERM:
      return "Permission denied";
    case EISDIR:
      return "Is a directory";
    case ENOSPC:
    case EDQUOT:
      return "No space left on device";
    case EROFS:
      return "Read-only file system";
    case EFBIG:
      return "File too large";
    case ENAMETOOLONG:
      return "File name too long";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case ENOMEM:
      return "Cannot allocate memory";
    // Named only in this table: system_error_number answers EXDEV with `otherwise`.
    case EXDEV:
      return "Invalid cross-device link";
    default:
      return "Input/output error";
  }
}

std::string system_error_reason(int error) {
  // A locale object of its own: the process's locale stays "C" in every category, so that no
  // other text the program writes can change with the environment.
  locale_t messages = newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(nullptr));
  if (messages == static_cast<locale_t>(nullptr)) {
    messages = newlocale(LC_MESSAGES_MASK, "C", static_cast<locale_t>(nullptr));
  }
  locale_t texts = messages;
  for (const char* utf8 : {"C.UTF-8", "C.utf8"}) {
    if (texts == static_cast<locale_t>(nullptr)) break;
    if (const locale_t with_ctype = newlocale(LC_CTYPE_MASK, utf8, texts);
        with_ctype != static_cast<locale_t>(nullptr)) {
      texts = with_ctype;
      break;
    }
  }
  if (texts == static_cast<locale_t>(nullptr)) return strerror(error);
  std::string reason = strerror_l(error, texts);
  freelocale(texts);
  return reason;
}

}  // namespace ketra
