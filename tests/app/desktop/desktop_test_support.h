#pragma once
// The shared test file helpers under the names the desktop tests use.

#include "support/test_files.h"

namespace mt::app {

using TempDir = testing::TemporaryFolder;
using testing::read_file;
using testing::write_file;

}  // namespace mt::app
