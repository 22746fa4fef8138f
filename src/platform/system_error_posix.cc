// The two tables from errno: error numbers and tool texts.
#include "platform/system_error_posix.h"

#include <cerrno>

namespace ketra {

ErrorNumber system_error_number(int error, ErrorNumber otherwise) {
  switch (error) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    // A symbolic link where the program opens a file of its own without following one: access
    // to it is refused.
    case ELOOP:
    case EACCES:
    case EPERM:
    case EISDIR:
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

std::string_view system_error_text(int error) {
  switch (error) {
    case ENOENT:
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
    case EXDEV:
      return "Invalid cross-device link";
    default:
      return "Input/output error";
  }
}

}  // namespace ketra
