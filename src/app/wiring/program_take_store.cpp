#include "app/wiring/program_take_store.h"

#include "app/wiring/dictionary_wiring.h"

namespace mt::app {
namespace {

class ProgramTakeStore final : public services::takes::TakeStore {
  public:
    explicit ProgramTakeStore(AppHandle& app) : app_(app) {}

    std::expected<std::optional<std::string>, std::string> recover_edition_dictionary(
        std::string_view caller) override {
        return app::recover_edition_dictionary(app_, std::nullopt, caller);
    }
    std::expected<std::filesystem::path, std::string> app_data_dir() override { return app_.app_data_dir(); }

  private:
    AppHandle& app_;
};

}  // namespace

std::unique_ptr<services::takes::TakeStore> program_take_store(AppHandle& app) {
    return std::make_unique<ProgramTakeStore>(app);
}

}  // namespace mt::app
