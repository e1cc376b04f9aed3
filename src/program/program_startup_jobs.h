#pragma once
// The start-up jobs of the running program: the watches and removals of the app floor's
// wiring and the services, and the backups of the command floor.

#include "app/desktop/startup_jobs.h"

#include <memory>

namespace mt::program {

std::unique_ptr<app::StartupJobs> make_program_startup_jobs();

}  // namespace mt::program
