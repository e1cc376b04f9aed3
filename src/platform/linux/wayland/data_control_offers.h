#pragma once
// The offers a data-control device announces, each with its types, and which of them is the
// clipboard's content. Touched on the connection's thread under its mutex, as the device's
// events are.

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <map>
#include <string>
#include <vector>

namespace mt::platform::linux_impl {

class DataControlOffers {
  public:
    DataControlOffers() = default;
    DataControlOffers(const DataControlOffers&) = delete;
    DataControlOffers& operator=(const DataControlOffers&) = delete;

    // A new offer: its types follow as events of their own.
    void add(zwlr_data_control_offer_v1* offer) {
        static const zwlr_data_control_offer_v1_listener listener = {
            [](void* self, zwlr_data_control_offer_v1* offer, const char* type) {
                static_cast<DataControlOffers*>(self)->types_[offer].emplace_back(type);
            }};
        types_[offer];
        zwlr_data_control_offer_v1_add_listener(offer, &listener, this);
    }

    // The clipboard now holds `offer` (none when it was emptied); the offer it replaces goes.
    void select(zwlr_data_control_offer_v1* offer) {
        if (selection_ != nullptr && selection_ != offer) drop(selection_);
        selection_ = offer;
    }

    // An offer nobody reads (the primary selection's): destroyed once, and forgotten.
    void drop(zwlr_data_control_offer_v1* offer) {
        if (offer == nullptr) return;
        if (offer == selection_) selection_ = nullptr;
        types_.erase(offer);
        zwlr_data_control_offer_v1_destroy(offer);
    }

    // The seat went away: nothing is selected from now on.
    void forget_selection() { selection_ = nullptr; }

    zwlr_data_control_offer_v1* selection() const { return selection_; }

    std::vector<std::string> selection_types() const {
        if (selection_ == nullptr) return {};
        const auto found = types_.find(selection_);
        return found == types_.end() ? std::vector<std::string>{} : found->second;
    }

    // Before the device goes, under the connection's mutex.
    void destroy_all() {
        for (auto& [offer, _] : types_) zwlr_data_control_offer_v1_destroy(offer);
        types_.clear();
        selection_ = nullptr;
    }

  private:
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> types_;
    zwlr_data_control_offer_v1* selection_ = nullptr;
};

}  // namespace mt::platform::linux_impl
