// Linked into every test binary: the offline release table is in force before the first test.
#include "support/release_tables.h"

namespace {

const bool g_offline = [] {
    mt::services::install_release_values(mt::testing::offline_release_values());
    return true;
}();

}  // namespace
