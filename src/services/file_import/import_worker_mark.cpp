/*
 * Keeps one flag per thread, so marking or clearing one thread never changes what another thread
 * reads about itself.
 */
#include "services/file_import/import_worker_mark.h"

namespace mt::services::file_import {
namespace {

thread_local bool marked = false;

}  // namespace

bool is_file_import_worker() { return marked; }

void mark_file_import_worker(bool on) { marked = on; }

ImportWorkerMark::ImportWorkerMark() { marked = true; }

ImportWorkerMark::~ImportWorkerMark() { marked = false; }

}  // namespace mt::services::file_import
