#pragma once
// Single instance within one process: every SimSingleInstance shares one registry, so a test
// plays the first and the second copy with two objects.

#include "platform/single_instance.h"

#include <string>

namespace mt::platform::sim {

class SimSingleInstance final : public SingleInstance {
  public:
    ~SimSingleInstance() override;
    // The handler of the first copy runs on the caller's thread, before claim returns.
    std::expected<InstanceRole, std::string> claim(const std::string& identifier,
                                                   const SecondInstance& self,
                                                   SecondInstanceHandler handler) override;
    void release() override;
    std::string first_copy_answer() const override { return answer_; }

  private:
    std::string claimed_;
    std::string answer_;
};

}  // namespace mt::platform::sim
