/*
 * Turns a blocking pipe into lines that can be awaited with a deadline. A detached thread splits
 * the bytes into lines, checks their encoding and queues them in a channel shared with the reader
 * object. Either side can leave first: the thread marks the end of sending, and the reader's
 * destructor marks that nobody receives. Lines queued before the end are still handed out before
 * the stream is reported closed.
 */
#include "services/speaker_labels/timed_line_reader.h"

#include "base/logging.h"
#include "platform/posix/thread_name.h"
#include "platform/posix/thread_start.h"
#include "base/text/unicode.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace mt::services {

// The mutex guards the queue and both flags. The queue has no size limit, so a slow receiver never
// blocks the thread.
struct TimedLineReader::Channel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::variant<std::string, LineReadFailed>> items;
    bool sender_gone = false;
    bool receiver_gone = false;

    // False once nobody receives.
    bool send(std::variant<std::string, LineReadFailed> item) {
        {
            std::lock_guard lock(mutex);
            if (receiver_gone) return false;
            items.push_back(std::move(item));
        }
        ready.notify_one();
        return true;
    }
    void close_sender() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex so that a receiver between testing its condition and going to
            // sleep cannot miss the wake-up.
            sender_gone = true;
        }
        ready.notify_one();
    }
};

namespace {

constexpr std::string_view kTimedLineReaderLogTarget =
    "marrowtindle_lib::services::timed_line_reader";
constexpr std::size_t kBufferBytes = 8 * 1024;

void read_lines(platform::PipeEnd& pipe, TimedLineReader::Channel& channel) {
    std::array<char, kBufferBytes> buffer;
    std::string pending;
    // Bytes before this offset are known to hold no line feed, so a long line arriving in pieces
    // is not searched again from its start.
    std::size_t scanned = 0;
    bool at_end = false;
    while (true) {
        const auto newline = pending.find('\n', scanned);
        if (newline == std::string::npos && !at_end) {
            scanned = pending.size();
            auto n = pipe.read(buffer);
            if (!n) {
                channel.send(LineReadFailed{n.error()});
                return;
            }
            if (*n == 0) at_end = true;
            pending.append(buffer.data(), *n);
            continue;
        }
        if (pending.empty()) return;
        // At the end of the stream, leftover text counts as a line: "ab\ncd" yields "ab\n" and
        // then "cd".
        const auto line_end = newline == std::string::npos ? pending.size() : newline + 1;
        std::string line = pending.substr(0, line_end);
        pending.erase(0, line_end);
        scanned = 0;
        // Tested on the whole line, because a single read may stop in the middle of a multi-byte
        // character.
        if (!base::text::is_valid_utf8(line)) {
            channel.send(LineReadFailed{"stream did not contain valid UTF-8"});
            return;
        }
        if (!channel.send(std::move(line))) return;
    }
}

}  // namespace

TimedLineReader::TimedLineReader(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

// Does not wait for the thread, which learns of this at its next send; until then it may stay
// blocked in a read. Its own share keeps the channel alive.
TimedLineReader::~TimedLineReader() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_gone = true;
    channel_->items.clear();
}

TimedLineReader::TimedLineReader(TimedLineReader&& other) noexcept
    : channel_(std::move(other.channel_)), closed_(other.closed_) {}

TimedLineReader& TimedLineReader::operator=(TimedLineReader&& other) noexcept {
    if (this != &other) {
        // Takes over the old channel, so that its destructor tells the old thread that nobody
        // receives any more.
        TimedLineReader dropped(std::move(*this));
        channel_ = std::move(other.channel_);
        closed_ = other.closed_;
    }
    return *this;
}

LineOutcome TimedLineReader::read_line_until(std::chrono::steady_clock::time_point deadline) {
    if (closed_ || !channel_) return LinesClosed{};
    std::unique_lock lock(channel_->mutex);
    // The condition is tested before waiting, so a queued line is returned even when the deadline
    // has already passed.
    channel_->ready.wait_until(lock, deadline, [&] { return !channel_->items.empty() || channel_->sender_gone; });
    if (channel_->items.empty()) {
        // A timeout leaves `closed_` unset, so the caller can try again.
        if (!channel_->sender_gone) return LineTimedOut{};
        closed_ = true;
        return LinesClosed{};
    }
    auto item = std::move(channel_->items.front());
    channel_->items.pop_front();
    if (auto* failed = std::get_if<LineReadFailed>(&item)) {
        closed_ = true;
        return std::move(*failed);
    }
    auto& line = std::get<std::string>(item);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A blank line arrives as a `LineRead` with empty text, distinct from the end of the stream.
    return LineRead{std::move(line)};
}

TimedLineReader spawn_timed_line_reader(platform::PipeEnd pipe, std::string_view thread_name) {
    auto channel = std::make_shared<TimedLineReader::Channel>();
    try {
        // The thread owns the pipe, a copy of the name and a share of the channel, as it can
        // outlive this call and the reader.
        platform::start_thread([channel, pipe = std::move(pipe),
                                name = std::string(thread_name)]() mutable {
            platform::set_current_thread_name(name);
            read_lines(pipe, *channel);
            pipe.close();
            channel->close_sender();
        }).detach();
    } catch (const std::system_error& e) {
        log::warn(kTimedLineReaderLogTarget, "Could not start worker reader thread: {}", e.what());
        // With no thread to send anything, this makes the first read report a closed stream
        // instead of waiting for its deadline.
        channel->close_sender();
    }
    return TimedLineReader(std::move(channel));
}

}  // namespace mt::services
