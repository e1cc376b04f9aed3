#pragma once
// The pages' web storage as two plugin operations of the page host, over the one storage file of
// the edition's data folder:
//   plugin:storage|load   {}                                  -> {sequence, items}
//   plugin:storage|write  {changes: [{key, value}, ...]}      -> {sequence, refused}
// A change sets a key (value a text), removes it (value null) or clears everything (key null).
// Each applied batch goes to the other windows' streams as kStorageChangedEvent
// {sequence, changes}, so one window reads what another wrote.

#include "app/runtime/app_handle.h"

namespace mt::app {

inline constexpr const char* kStorageChangedEvent = "storage-changed";

// Opens the storage ("web-storage.json" in the data folder; memory only when that folder cannot
// be told) and registers its operations with the page host.
void register_web_storage_plugin(AppHandle& app);

// Waits until every change so far is on disk; nothing when no storage was opened.
void flush_web_storage();

}  // namespace mt::app
