#pragma once
// A quick reading of a ".lwb" envelope in the shape the writer gives it: the known members once
// each, byte arrays of plain integers, strings without escapes. Anything else (an unknown or
// repeated member, an escape, a number that is not a plain byte, a missing member, any fault)
// gives nothing, and the strict reader reads the text again for its own answer. So a file is
// accepted here only when the strict reader would accept it with the same envelope, and a
// backup's quarter-gigabyte byte array is read without a JSON token per byte.

#include "services/backup/encrypted_backup.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace mt::services::backup {

std::optional<EncryptedBackup> scan_encrypted_backup(std::string_view text);
// Reads from the file's position to its end; on nothing the caller rewinds for the strict read.
std::optional<EncryptedBackup> scan_encrypted_backup(std::FILE* file);

}  // namespace mt::services::backup
