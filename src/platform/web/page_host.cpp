#include "platform/web/page_host.h"

namespace mt::platform::web {

struct PageHost::Impl {};

PageHost::PageHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PageHost::~PageHost() = default;

std::expected<std::unique_ptr<PageHost>, std::string> PageHost::start(PageHostConfig) {
    return std::unexpected(std::string("The page host is not built yet."));
}

std::uint16_t PageHost::port() const { return 0; }
std::string PageHost::origin() const { return {}; }
std::optional<std::string> PageHost::window_url(std::string_view) const { return std::nullopt; }
void PageHost::set_invoke_handler(InvokeHandler) {}
void PageHost::register_plugin_command(std::string, PluginHandler) {}
void PageHost::emit(std::string_view, const nlohmann::json&) {}
void PageHost::emit_to(std::string_view, std::string_view, const nlohmann::json&) {}
std::expected<void, std::string> PageHost::call_page_function(std::string_view, std::string_view,
                                                              const nlohmann::json&) {
    return std::unexpected(std::string("The page host is not built yet."));
}
void PageHost::stop() {}

}  // namespace mt::platform::web
