#include "app/desktop/permission_decision.h"

#include <gtest/gtest.h>

namespace mt::app {
namespace {

constexpr std::string_view kOwn = "127.0.0.1:43117";

TEST(PermissionDecision, GrantsOnlyTheMicrophoneForTheOwnPageHost) {
    struct Case {
        PermissionKind kind;
        const char* uri;
        bool granted;
    };
    const Case cases[] = {
        {PermissionKind::Microphone, "http://127.0.0.1:43117/", true},
        {PermissionKind::Microphone, "http://127.0.0.1:43117", true},
        {PermissionKind::Microphone, "https://127.0.0.1:43117/index.html?x#y", true},
        {PermissionKind::Microphone, "http://127.0.0.1:43117#token=abc", true},
        // The port is part of our address: none, another one, or a longer one is not ours.
        {PermissionKind::Microphone, "http://127.0.0.1/", false},
        {PermissionKind::Microphone, "http://127.0.0.1:43118/", false},
        {PermissionKind::Microphone, "http://127.0.0.1:431170/", false},
        {PermissionKind::Microphone, "http://127.0.0.1:4311/", false},
        // User information, look-alike hosts, backslashes.
        {PermissionKind::Microphone, "http://user@127.0.0.1:43117/", false},
        {PermissionKind::Microphone, "http://127.0.0.1:43117@evil.example/", false},
        {PermissionKind::Microphone, "http://127.0.0.1:43117.evil.example/", false},
        {PermissionKind::Microphone, "http://x127.0.0.1:43117/", false},
        {PermissionKind::Microphone, "http://127.0.0.1:43117\\@evil.example/", false},
        {PermissionKind::Microphone, "http://localhost:43117/", false},
        // The scheme is compared in lower case only.
        {PermissionKind::Microphone, "HTTP://127.0.0.1:43117/", false},
        {PermissionKind::Microphone, "Https://127.0.0.1:43117/", false},
        {PermissionKind::Microphone, "file://127.0.0.1:43117/", false},
        {PermissionKind::Microphone, "ws://127.0.0.1:43117/", false},
        // Too short, or no authority.
        {PermissionKind::Microphone, "http:/", false},
        {PermissionKind::Microphone, "http://", false},
        {PermissionKind::Microphone, "http:///index.html", false},
        {PermissionKind::Microphone, "", false},
        // Every other kind keeps the default handling, also for our own page.
        {PermissionKind::Camera, "http://127.0.0.1:43117/", false},
        {PermissionKind::Notifications, "http://127.0.0.1:43117/", false},
        {PermissionKind::ClipboardRead, "http://127.0.0.1:43117/", false},
        {PermissionKind::Unknown, "http://127.0.0.1:43117/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(should_grant_permission(c.kind, c.uri, kOwn), c.granted) << c.uri;
    }
}

TEST(PermissionDecision, ComparesTheHostWithoutRegardToCase) {
    EXPECT_TRUE(should_grant_permission(PermissionKind::Microphone, "http://PAGES.LOCAL:9/",
                                        "pages.local:9"));
    EXPECT_FALSE(should_grant_permission(PermissionKind::Microphone, "http://127.0.0.1:1/", ""));
}

}  // namespace
}  // namespace mt::app
