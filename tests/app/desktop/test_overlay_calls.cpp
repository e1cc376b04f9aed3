#include "app/desktop/overlay_calls.h"

#include <gtest/gtest.h>

namespace mt::app {
namespace {

TEST(OverlayCalls, HostileApplicationNamesStayData) {
    const std::string hostile = "\");alert(1);//</script>\u2028\\";
    const PageCall call = set_recording_call("  " + hostile + " ");
    EXPECT_EQ(call.function, "setRecording");
    ASSERT_EQ(call.args.size(), 1u);
    EXPECT_EQ(call.args[0].get<std::string>(), hostile);
    EXPECT_EQ(script_text(call), "setRecording(\"\\\");alert(1);//</script>\u2028\\\\\")");

    // Ill-formed UTF-8 in a name cannot break the writer.
    const PageCall broken = set_target_icon_call("Bad\xFF\xFEName", "data:image/png;base64,AA==");
    EXPECT_EQ(broken.args[0].get<std::string>(), "Bad\xEF\xBF\xBD\xEF\xBF\xBDName");
    EXPECT_EQ(script_text(broken),
              "setTargetIcon(\"Bad\xEF\xBF\xBD\xEF\xBF\xBDName\", \"data:image/png;base64,AA==\")");
}

TEST(OverlayCalls, OwnOrEmptyNamesBecomeNull) {
    for (const char* name : {"", "   ", "Marrowtindle", "MARROWTINDLE.EXE",
                             " marrowtindle healthcare", "Marrow Tindle Legal"}) {
        EXPECT_EQ(script_text(set_recording_call(std::string(name))), "setRecording(null)") << name;
    }
    EXPECT_EQ(script_text(set_recording_call(std::nullopt)), "setRecording(null)");
    EXPECT_EQ(script_text(set_recording_call(std::string("Word"))), "setRecording(\"Word\")");
    EXPECT_FALSE(is_own_app_name("Marrowtindler"));
    EXPECT_FALSE(is_own_app_name("MyMarrowtindle"));
    EXPECT_TRUE(is_own_app_name("marrowtindle"));
}

TEST(OverlayCalls, ResultCarriesEveryFieldWithDefaults) {
    OverlayResult r;
    r.ok = true;
    r.words = 12;
    r.app = "  Notepad ";
    const PageCall call = set_result_call(r);
    EXPECT_EQ(call.function, "setResult");
    EXPECT_EQ(
        call.args[0],
        nlohmann::json::parse(
            R"({"ok":true,"words":12,"app":"Notepad","reason":null,"copied":false,"note":null})"));
    r.app = "Marrowtindle";
    r.reason = "accessibility";
    r.note = "\"quoted\"";
    r.copied = true;
    EXPECT_EQ(
        set_result_call(r).args[0],
        nlohmann::json::parse(
            R"({"ok":true,"words":12,"app":null,"reason":"accessibility","copied":true,"note":"\"quoted\""})"));
    EXPECT_EQ(script_text(set_processing_call(true)), "setProcessing(true)");
    EXPECT_EQ(script_text(set_paused_call(false)), "setPaused(false)");
    EXPECT_EQ(script_text(set_hidden_call()), "setHidden()");
}

}  // namespace
}  // namespace mt::app
