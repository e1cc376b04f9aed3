#pragma once
// One running copy per application identifier. A second start hands its arguments to the
// first copy and then ends.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mt::platform {

struct SecondInstance {
    std::vector<std::string> arguments;  // the program path first
    std::filesystem::path working_folder;
};

// Runs in the first copy, on a thread of the platform's (not the event loop). What it answers
// is handed back to the second start (empty for nothing).
using SecondInstanceHandler = std::function<std::string(const SecondInstance&)>;

enum class InstanceRole {
    First,   // this process runs the program; later starts reach the handler
    Second,  // another copy runs and has received this start's arguments: end now
};

class SingleInstance {
  public:
    virtual ~SingleInstance() = default;
    // Claims the identifier, or hands `self` to the copy that holds it.
    virtual std::expected<InstanceRole, std::string> claim(const std::string& identifier,
                                                           const SecondInstance& self,
                                                           SecondInstanceHandler handler) = 0;
    // Gives up the claim (at exit); later starts become first copies again.
    virtual void release() = 0;
    // After a claim that made this start the second: what the first copy answered.
    virtual std::string first_copy_answer() const = 0;
};

}  // namespace mt::platform
