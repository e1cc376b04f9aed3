#pragma once
// The crash, hang and .NET failure entries about the program in the system's application event
// log of the last 14 days, as short lines that carry no free text of the events.

#include "platform/event_log.h"
#include "services/support/event_xml_reader.h"
#include "services/support/support_report_inputs.h"

#include <chrono>
#include <string>

namespace mt::services {

// The XPath query over the five sources and 14 days.
std::string event_log_query();

// True when the event's faulting application is this program.
bool is_about_program(const EventRecord& record);

// "details left out" when no part is known; white space tidied, cut at 220 characters.
std::string event_message(const EventRecord& record);

// "{time} | {source} | event {id} | {level} | {message}".
std::string event_line(const EventRecord& record);

// Searches the log until `deadline` (steady clock): the entry lines oldest first, possibly
// followed by the note of an early stop, or the system's error text.
EventLogResult collect_event_log_entries(platform::EventLog& log,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::int64_t now_unix);

}  // namespace mt::services
