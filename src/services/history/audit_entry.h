#pragma once
// One row of the chained audit log. The field order is the order of the JSON keys, of the
// columns in every SELECT and of the pieces of the chain checksum; the table's own `seq`
// column orders the chain and never leaves the database.

#include <cstdint>
#include <optional>
#include <string>

namespace mt::services {

struct AuditEntry {
    std::string id;
    std::string event_type;
    std::string engine;
    std::string edition;
    std::string audio_source;
    std::optional<double> audio_duration_secs;
    std::optional<std::int64_t> word_count;
    std::string model_path;
    std::string network_status;
    std::string app_version;
    std::string os_version;
    std::string checksum;
    std::string created_at;

    bool operator==(const AuditEntry&) const = default;
};

// The previous checksum of the first entry in chain order.
inline constexpr std::string_view kAuditChainGenesis = "genesis";

}  // namespace mt::services
