#pragma once
// A whole take by the program itself, run as a child process in a test's folder: its data
// folder with the tiny generated model as the model it uses and the user past the first start's
// pages, so that the main page listens for the recording key and drives the take; the take
// heard from the test's own sound server while the user types on; the takes it saved.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mt::platform::linux_impl::testing {

class NotesApp;
class SoundServer;

// The program's data folder under `root`, with the tiny generated model as the model it uses.
std::filesystem::path data_folder_with_model(const std::filesystem::path& root);
// As the page leaves it once the user is past the first start's pages.
void mark_first_pages_done(const std::filesystem::path& data);
// "id|text|source|target_app" of each take the database file holds.
std::vector<std::string> saved_takes(const std::filesystem::path& database_file);
// The generated fixtures: the tiny model and the spoken clip (speech-48k.wav).
const std::filesystem::path& engine_fixtures();
// The executable an application runs, as History and the log name it.
std::string running_program(const NotesApp& app);

// The application the take is for, as the test reads it.
struct ApplicationInFront {
    // Its executable, as History names it.
    std::string program;
    // What stands between the user's keys and the take: a space where the program reads the
    // field, which ends in a word.
    std::string apart = " ";
    // Until its field holds exactly `text`, at most the event limit.
    std::function<bool(const std::string& text)> holds;
    // What its field holds, for a failure's message.
    std::function<std::string()> field;
};
ApplicationInFront application_of(NotesApp& notes);

struct UserAtTheKeyboard {
    // The recording key, as the desktop carries it to the running copy.
    std::function<bool()> press_recording_key;
    // Keys typed into the application in front.
    std::function<bool(const std::string&)> type;
    // Until the desktop shows that the take records; unset: not awaited.
    std::function<bool()> take_shown;
};

// A take of the copy running in `root` (data folder `data`) over `application`, while the user
// types on: "ab" once it records, "cd" after the clip, then the key again. `text` gets the
// take's words as saved, from the hot key and naming the application's program, once its field
// holds the user's keys and the take after them.
void take_while_typing(const std::filesystem::path& root, const std::filesystem::path& data,
                       SoundServer& sound, const ApplicationInFront& application,
                       const UserAtTheKeyboard& user, std::string& text);

}  // namespace mt::platform::linux_impl::testing
