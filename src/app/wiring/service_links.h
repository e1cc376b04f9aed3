#pragma once

namespace mt::app {

// Connects the services that reach each other through injection points (the database's word
// tests, the engines' clean-up and import hooks, the clean-up's spoken-shortcut stage), so that
// no service includes another's headers. Called once at start-up, before the database opens or an engine decodes.
void install_service_links();

}  // namespace mt::app
