#pragma once
// A service of the test's own on the session bus: it owns a well-known name, answers the method
// calls of one object, and emits signals as that name's owner. It runs on a thread of its own,
// so that the code under test may call it synchronously.

#include <functional>
#include <string>
#include <thread>

struct _GDBusConnection;
struct _GMainLoop;
struct _GVariant;

namespace mt::platform::linux_impl::testing {

// Answers a call: the reply's tuple (a new or floating value), or null for an error reply.
using BusMethod = std::function<_GVariant*(const std::string& method, _GVariant* parameters)>;

class BusService {
  public:
    // `interface_xml` is the object's introspection data (one <node> with its interfaces).
    // The name is owned when the constructor returns; owned() says whether that worked.
    BusService(std::string name, std::string object_path, std::string interface_xml,
               BusMethod answer);
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    bool owned() const { return owned_; }
    // Emits `member` of `interface` from `path` with `parameters` (a tuple, floating), and
    // returns once the bus has taken it.
    void emit(const std::string& path, const std::string& interface, const std::string& member,
              _GVariant* parameters);

  private:
    _GDBusConnection* bus_ = nullptr;
    _GMainLoop* loop_ = nullptr;
    bool owned_ = false;
    std::thread thread_;
};

// A client that owns no name: what a program pretending to be a service would send. Emits
// and returns once the bus has routed the signal.
void emit_as_stranger(const std::string& path, const std::string& interface,
                      const std::string& member, _GVariant* parameters);

// Inside a BusMethod: the unique bus name of the caller it answers.
std::string calling_sender();
// The same as a portal writes it in object paths: ":1.42" becomes "1_42".
std::string calling_sender_token();
// An entry of an options dictionary (a{sv}) that holds a string; "" when there is none.
std::string string_option(_GVariant* options, const char* key);

// The session bus's address (the test session starts one).
std::string session_bus_address();

}  // namespace mt::platform::linux_impl::testing
