#pragma once
// Engine management over the running program: its state cells, its process-wide values, the
// real loaders and card listing, the download side, the audit log and the async runtime.

#include "app/runtime/app_handle.h"
#include "services/engines/download_services.h"
#include "services/engines/engine_host.h"

#include <memory>

namespace mt::app {

// What model downloads need of the running program: the windows' events and a scheduler.
std::shared_ptr<services::DownloadServices> program_download_services(AppHandle& app);

// The loaders of the running program; events go out through `app`.
services::EngineLoaders program_engine_loaders(AppHandle& app);

// Engine management's view of `app`.
std::shared_ptr<services::EngineHost> engine_host(AppHandle& app);

}  // namespace mt::app
