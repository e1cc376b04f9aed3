#include "platform/linux/x11/kept_selection.h"

#include <unistd.h>

#include <cerrno>

namespace mt::platform::linux_impl {
namespace {

void put_number(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    put_number(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_text(std::vector<std::uint8_t>& out, const std::string& text) {
    put_bytes(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint64_t> number() {
        if (bytes_.size() - at_ < 8) return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
        at_ += 8;
        return value;
    }

    std::optional<std::vector<std::uint8_t>> bytes() {
        const auto size = number();
        if (!size || bytes_.size() - at_ < *size) return std::nullopt;
        std::vector<std::uint8_t> out(bytes_.begin() + at_, bytes_.begin() + at_ + *size);
        at_ += *size;
        return out;
    }

    std::optional<std::string> text() {
        auto raw = bytes();
        if (!raw) return std::nullopt;
        return std::string(raw->begin(), raw->end());
    }

    bool at_end() const { return at_ == bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::vector<std::uint8_t> encode_kept_selection(const KeptSelection& kept) {
    std::vector<std::uint8_t> out;
    put_number(out, kept.owner);
    put_number(out, kept.targets.size());
    for (const KeptTarget& target : kept.targets) {
        put_text(out, target.name);
        put_text(out, target.type);
        put_bytes(out, target.bytes);
    }
    return out;
}

std::optional<KeptSelection> decode_kept_selection(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    KeptSelection kept;
    const auto owner = reader.number();
    const auto count = reader.number();
    if (!owner || !count) return std::nullopt;
    kept.owner = *owner;
    for (std::uint64_t i = 0; i < *count; ++i) {
        KeptTarget target;
        auto name = reader.text();
        auto type = reader.text();
        auto data = reader.bytes();
        if (!name || !type || !data) return std::nullopt;
        target.name = std::move(*name);
        target.type = std::move(*type);
        target.bytes = std::move(*data);
        kept.targets.push_back(std::move(target));
    }
    if (!reader.at_end()) return std::nullopt;
    return kept;
}

std::optional<KeptSelection> read_kept_selection(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        } else if (n == 0 || errno != EINTR) {
            return decode_kept_selection(bytes);
        }
    }
}

}  // namespace mt::platform::linux_impl
