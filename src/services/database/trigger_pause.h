#pragma once
// The connection's triggers switched off for a while: for a bulk write that does once what the
// triggers of its rows would each have done. The statements prepared before the pause or during
// it are prepared again at their next use.

#include "services/database/database_error.h"

#include <expected>

namespace mt::services {

class Database;

class TriggerPause {
  public:
    static std::expected<TriggerPause, DatabaseError> begin(Database& database);
    TriggerPause(TriggerPause&& other) noexcept : database_(other.database_) { other.database_ = nullptr; }
    TriggerPause& operator=(TriggerPause&&) = delete;
    ~TriggerPause() { (void)end(); }

    // Switches the triggers back on; once.
    std::expected<void, DatabaseError> end();

  private:
    explicit TriggerPause(Database* database) noexcept : database_(database) {}
    Database* database_;
};

}  // namespace mt::services
