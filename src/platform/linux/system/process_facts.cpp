/*
 * Answers questions about running processes by reading /proc afresh at each call. The first part
 * gives plain facts: program path, login session, the list of processes and whether one still
 * runs. The second part finds the process behind a desktop application id: it gathers likely
 * program names from the desktop entries and the id, then ranks the processes whose executable has
 * one of those names. Processes may end while being read, so unreadable files generally become an
 * empty or absent value and the walk goes on.
 */
#include "platform/linux/system/process_facts.h"

#include "base/text/utf16.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mt::platform::linux_impl {
namespace {

// Calls `visit(pid, folder)` for every process folder of /proc; false when /proc cannot be
// listed.
template <class F>
bool for_each_process(F&& visit) {
    std::error_code error;
    // When /proc cannot be opened the iterator starts at its end, so nothing is visited and
    // `error` makes the result false.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Names made of digits alone are processes; others, such as "self", are skipped. all_of
        // holds for an empty name, hence the separate test.
        if (name.empty() ||
            !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        visit(static_cast<std::uint32_t>(std::stoul(name)), entry.path());
    }
    return !error;
}

}  // namespace

std::u16string utf16_prefix(const std::string& utf8, std::size_t max_units) {
    std::u16string out = base::text::utf16::to_utf16(utf8);
    // The limit counts UTF-16 units, not characters or UTF-8 bytes.
    if (out.size() > max_units) out.resize(max_units);
    return out;
}

std::optional<std::u16string> process_program_path(std::uint32_t pid, std::size_t max_units) {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return std::nullopt;
    // One unit more than allowed is asked for, to tell an exact fit from a cut. With a limit of
    // 260, a path of 260 units is returned, while one of 300 is cut to 261 and refused rather than
    // returned shortened.
    auto text = utf16_prefix(path.string(), max_units + 1);
    if (text.size() > max_units) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> process_login_session(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/sessionid");
    std::uint32_t session = 0;
    // A missing file and text that is not a number both end here.
    if (!(in >> session)) return std::nullopt;
    return session;
}

std::optional<std::vector<ProcessEntry>> list_running_processes() {
    std::vector<ProcessEntry> out;
    const bool listed =
        for_each_process([&](std::uint32_t pid, const std::filesystem::path& folder) {
            std::error_code link_error;
            const auto exe = std::filesystem::read_symlink(folder / "exe", link_error);
            out.push_back(
                {pid, link_error ? std::u16string() : utf16_prefix(exe.filename().string(), 260)});
        });
    if (!listed) return std::nullopt;
    return out;
}

bool process_is_running(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The state follows the program's name, which may itself hold parentheses.
    const auto name_end = stat.rfind(')');
    // A process that is gone leaves `stat` empty, so no parenthesis is found and the answer is
    // false.
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
    // In "42 (a) b) S 1" the last parenthesis closes the name; one space follows it, so the state
    // "S" is two places on.
    const char state = stat[name_end + 2];
    // Z is a zombie, ended but not yet collected by its parent, and X is dead; neither counts as
    // running.
    return state != 'Z' && state != 'X';
}

}  // namespace mt::platform::linux_impl

namespace mt::platform::linux_impl {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned because tolower is undefined for negative values, which a plain
    // char above 127 may have.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The start time in clock ticks since boot (the 22nd field of stat, after the command's
// parenthesis, which may hold spaces).
std::uint64_t start_ticks(const std::filesystem::path& process) {
    std::ifstream in(process / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // The rest starts at the state, which is field 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Reads fields 3 to 21, nineteen words, and drops them, so the next read gets field 22.
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    std::uint64_t ticks = 0;
    fields >> ticks;
    return ticks;
}

// The compositor's socket that an environment names: WAYLAND_DISPLAY, a path of its own or a
// name under XDG_RUNTIME_DIR; empty when it names none. `value_of` answers a variable's value.
template <class F>
std::string wayland_socket(F&& value_of) {
    const std::string display = value_of("WAYLAND_DISPLAY");
    // An absolute path is used as it is. Otherwise "wayland-0" under "/run/user/1000" gives
    // "/run/user/1000/wayland-0".
    if (display.empty() || display.front() == '/') return display;
    const std::string runtime = value_of("XDG_RUNTIME_DIR");
    return runtime.empty() ? std::string() : runtime + "/" + display;
}

// The compositor's socket that a process's environment names; empty when it names none or the
// environment cannot be read (another user's process).
std::string process_wayland_socket(const std::filesystem::path& process) {
    std::ifstream in(process / "environ");
    const std::string environment((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    return wayland_socket([&](std::string_view name) {
        for (std::size_t at = 0; at < environment.size();) {
            // Entries end with a null character. A last one without it ends at the end of the
            // text, since find then answers npos and min picks the size.
            const std::size_t end = std::min(environment.find('\0', at), environment.size());
            const std::string_view entry(environment.data() + at, end - at);
            // Testing the size first keeps the index in range, and the "=" rules out longer names
            // with the same beginning.
            if (entry.size() > name.size() && entry.starts_with(name) &&
                entry[name.size()] == '=') {
                return std::string(entry.substr(name.size() + 1));
            }
            at = end + 1;
        }
        return std::string();
    });
}

// The program file's name an entry's Exec line starts, past "env" and its settings; empty when
// it names none.
std::string exec_program(std::string_view exec) {
    std::istringstream words{std::string(exec)};
    std::string word;
    while (words >> word) {
        if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'')) {
            word = word.substr(1, word.size() - 2);
        }
        // "env A=1 /usr/bin/Viewer %u" passes over two words and gives "viewer".
        if (word == "env" || word.find('=') != std::string::npos) continue;
        return lowered(std::filesystem::path(word).filename().string());
    }
    return {};
}

// The programs the desktop's application entries name for `app_id` (the folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS): the entry of that file name, or one whose StartupWMClass
// is the id, in any case.
std::vector<std::string> programs_of_entries(const std::string& app_id) {
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* user_home = std::getenv("HOME");
    // An empty XDG_DATA_HOME counts as unset, and likewise XDG_DATA_DIRS below, whose usual
    // default is then used.
    if (home != nullptr && *home != '\0') {
        folders.emplace_back(home);
    } else if (user_home != nullptr) {
        folders.push_back(std::string(user_home) + "/.local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share");
    for (std::string folder; std::getline(list, folder, ':');) {
        if (!folder.empty()) folders.push_back(folder);
    }
    std::vector<std::string> programs;
    for (const auto& folder : folders) {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder + "/applications", error)) {
            if (entry.path().extension() != ".desktop") continue;
            // `app_id` must already be in lower case, since only the entry's side is lowered here.
            const bool named = lowered(entry.path().stem().string()) == app_id;
            std::ifstream in(entry.path());
            std::string exec;
            bool wm_class = false;
            bool in_main_group = false;
            for (std::string line; std::getline(in, line);) {
                // Other groups, such as "[Desktop Action new-window]", have Exec lines of their
                // own, which must not replace the main one.
                if (line.starts_with('[')) in_main_group = line == "[Desktop Entry]";
                if (!in_main_group) continue;
                if (line.starts_with("Exec=")) exec = line.substr(5);
                if (line.starts_with("StartupWMClass=")) wm_class = lowered(line.substr(15)) == app_id;
            }
            if (!named && !wm_class) continue;
            if (std::string program = exec_program(exec); !program.empty()) {
                programs.push_back(std::move(program));
            }
        }
    }
    return programs;
}

}  // namespace

// Collects candidate names first, then walks the processes once and keeps the best match. The
// result is empty for an empty id, when no executable's name fits, or when /proc cannot be listed.
std::optional<std::uint32_t> process_of_application(std::string_view app_id) {
    if (app_id.empty()) return std::nullopt;
    const std::string id = lowered(app_id);
    std::vector<std::string> names = programs_of_entries(id);
    names.push_back(id);
    // For "org.gnome.Nautilus" the candidates are "org.gnome.nautilus" and "nautilus", besides
    // those from entries. An id that ends in a dot adds no last part.
    if (const auto dot = id.find_last_of('.'); dot != std::string::npos && dot + 1 < id.size()) {
        names.push_back(id.substr(dot + 1));
    }
    const std::string own_socket = wayland_socket([](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    });
    std::optional<std::uint32_t> found;
    // Pairs compare by their first member, then the second: a process on this program's compositor
    // started at tick 100 beats one elsewhere started at 900.
    std::pair<bool, std::uint64_t> found_rank;  // on the program's compositor, then started
    for_each_process([&](std::uint32_t pid, const std::filesystem::path& folder) {
        std::error_code link_error;
        const auto exe = std::filesystem::read_symlink(folder / "exe", link_error);
        if (link_error || std::ranges::find(names, lowered(exe.filename().string())) == names.end()) {
            return;
        }
        const std::pair<bool, std::uint64_t> rank = {
            !own_socket.empty() && process_wayland_socket(folder) == own_socket,
            start_ticks(folder)};
        // Among equals in the first member the latest start wins, and on a full tie the one
        // visited last.
        if (!found || rank >= found_rank) {
            found = pid;
            found_rank = rank;
        }
    });
    return found;
}

}  // namespace mt::platform::linux_impl
