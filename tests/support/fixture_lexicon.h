#pragma once
// Small English, drug-name and first-name lists for tests, installed in place of the embedded
// lists before their first use, so no test depends on the real lists' contents.

namespace mt::test {

// Installs the fixture lists; call from a static initialiser of the test binary (before any
// list is read). Returns true when the lists were installed.
bool install_fixture_lexicon();

}  // namespace mt::test
