#pragma once
// What decides the process's local time zone, as one text: the TZ and TZDIR variables and the
// zone file the C library reads for them. Two equal texts mean local times came out the same;
// a changed zone (the user moved, the system's zone or its rules were replaced) changes it.

#include <string>

namespace mt::platform {

// Has the C library read the zone again first (tzset), so that its local times and this text
// describe the same zone.
std::string local_zone_fingerprint();

}  // namespace mt::platform
