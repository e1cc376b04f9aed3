#pragma once
// The thread mark of an audio-file import's worker: the engines' chunk loops stop between
// chunks only on a marked thread, so a take decoding meanwhile is never cancelled by an import.

namespace mt::services::file_import {

bool is_file_import_worker();
// Sets or clears the calling thread's mark.
void mark_file_import_worker(bool on);

// Marks the calling thread for as long as it lives.
class ImportWorkerMark {
  public:
    ImportWorkerMark();
    ~ImportWorkerMark();
    ImportWorkerMark(const ImportWorkerMark&) = delete;
    ImportWorkerMark& operator=(const ImportWorkerMark&) = delete;
};

}  // namespace mt::services::file_import
