/*
 * Sorts system error numbers into a small set of plain phrases, and puts the chosen one through
 * the string tables when the interface's language is wanted.
 */
#include "model/SystemError.h"

#include "model/L.h"

#include <cerrno>

namespace quvo::SystemError {

// The views point at string literals, so they stay valid for the whole run. `said` looks each text
// up as it stands, so rewording one here needs the same change in the tables.
std::string_view phrase(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "your disk quota is used up";
    case EACCES:
    case EPERM: return "permission was denied";
    case EROFS: return "the disk is read-only";
    case EIO: return "the disk could not be read or written";
    case ENOENT: return "the folder is missing";
    case ENOTDIR: return "a file stands where a folder should be";
    case EISDIR: return "a folder stands where a file should be";
    case ENAMETOOLONG: return "the name is too long";
    // The process's own limit and the system-wide one share a phrase.
    case EMFILE:
    case ENFILE: return "too many files are open";
    case ENOMEM: return "the computer is out of memory";
    case EFBIG: return "the file is too large";
    case ELOOP: return "there are too many symbolic links";
    case ENOLCK: return "this disk does not support locking";
    default: return "an unexpected system error occurred";
  }
}

std::string said(int errorNumber) { return L::t(phrase(errorNumber)); }

}  // namespace quvo::SystemError
