/*
 * Builds and recognises dictionary ids made of a category, a dash and a 64-bit hash in hex. Both
 * id makers hash the term and category and share one formatter, so the two forms look alike and
 * differ only in their digits. The form check therefore cannot tell which hash made an id.
 */
#include "services/database/term_ids.h"

#include "base/sip_hash.h"

#include <cstdint>

namespace mt::services {

namespace {

// This byte cannot occur in UTF-8 text, so ("ab", "c") and ("a", "bc") feed the hash different
// bytes.
constexpr unsigned char kSeparator = 0xFF;

std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// "<category>-" and the hash in 16 lower-case hex digits, written by hand: an edition's list
// makes tens of thousands of ids on every start.
std::string format_term_id(std::string_view category, std::uint64_t hash) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    // 17 is the dash plus 16 digits. Filling with '-' already puts the dash in place: for a
    // category of 3 characters it stays at index 3.
    std::string id(category.size() + 17, '-');
    category.copy(id.data(), category.size());
    char* digit = id.data() + category.size() + 1;
    // Runs from the highest four bits to the lowest, so leading zeros are kept.
    for (int shift = 60; shift >= 0; shift -= 4) *digit++ = kHexDigits[(hash >> shift) & 0xF];
    return id;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string stable_term_id(std::string_view term, std::string_view category) {
    std::uint64_t hash = fnv1a(0xcbf29ce484222325ULL, term);
    hash = fnv1a(hash, std::string_view(reinterpret_cast<const char*>(&kSeparator), 1));
    hash = fnv1a(hash, category);
    return format_term_id(category, hash);
}

std::string legacy_term_id(std::string_view term, std::string_view category) {
    base::SipHash13 hasher;
    hasher.write(term);
    hasher.write_byte(kSeparator);
    hasher.write(category);
    hasher.write_byte(kSeparator);
    return format_term_id(category, hasher.finish());
}

bool is_edition_term_id(std::string_view id, std::string_view edition) {
    // The size test comes first, which keeps the index of the dash in range.
    if (id.size() != edition.size() + 17 || !id.starts_with(edition) || id[edition.size()] != '-') {
        return false;
    }
    for (char c : id.substr(edition.size() + 1)) {
        if (!is_hex_digit(c)) return false;
    }
    return true;
}

}  // namespace mt::services
