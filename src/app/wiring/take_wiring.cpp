/*
 * Assembles one set of links for takes over the scheduler, desktop, engines and store it creates,
 * and keeps it on the handle, where later calls find it again without building anything.
 */
#include "app/wiring/take_wiring.h"

#include "app/runtime/runtime_scheduler.h"
#include "app/wiring/program_take_desktop.h"
#include "app/wiring/program_take_engines.h"
#include "app/wiring/program_take_store.h"

namespace mt::app {
namespace {

namespace takes = services::takes;

// The links and the three parts they refer to, in one record so that they go together.
struct RunningTakes {
    explicit RunningTakes(AppHandle& app)
        : tasks(make_runtime_scheduler(*app.runtime, *app.platform.clock)),
          desktop(program_take_desktop(app, tasks)),
          engines(program_take_engines(app)),
          store(program_take_store(app)),
          links{app.state, tasks, *app.platform.clock, services::audio::active_recorder(),
                *desktop, *engines, *store} {}

    std::shared_ptr<base::TaskScheduler> tasks;
    std::unique_ptr<takes::TakeDesktop> desktop;
    std::unique_ptr<takes::TakeEngines> engines;
    std::unique_ptr<takes::TakeStore> store;
    // Declared last because members are built in this order: the links bind to what the pointers
    // above own.
    takes::TakeLinks links;
};

}  // namespace

const takes::TakeLinks& running_take_links(AppHandle& app) {
    std::call_once(app.take_links_built, [&app] {
        auto running = std::make_shared<const RunningTakes>(app);
        // Points at the links but shares ownership of the whole record, so the parts live as long
        // as they do.
        app.take_links = std::shared_ptr<const takes::TakeLinks>(running, &running->links);
    });
    return *app.take_links;
}

}  // namespace mt::app
