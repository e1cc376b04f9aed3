// The update check and download against a loopback HTTPS server, with packages signed by
// Debian's minisign under a key pair made for the test.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "services/updater/minisign_signature.h"
#include "services/updater/update_client.h"
#include "services/updater/update_manifest.h"
#include "support/test_files.h"
#include "support/tls_test_server.h"

namespace mt::services::updater {
namespace {

namespace fs = std::filesystem;
using mt::testing::read_file;
using mt::testing::TemporaryFolder;
using mt::testing::write_file;

// Three bytes make 24 bits, read out as four 6-bit indexes into the alphabet. A short last group
// is filled up with "=": "hi" is 0x68 0x69, giving the indexes 26, 6 and 36 and so "aGk=". Empty
// input gives an empty string.
std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended, which
        // would set bits belonging to the other bytes of the group.
        unsigned bits = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) bits |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) bits |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(bits >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[bits & 63] : '=';
    }
    return out;
}

// A minisign key pair without a password, and signatures made with it.
struct SigningKey {
    fs::path folder;
    explicit SigningKey(fs::path where) : folder(std::move(where)) {
        fs::create_directories(folder);
        // Needs the minisign program on the machine. Its output is discarded, so the exit status
        // is the one sign of trouble, and throwing stops the test here and not at a missing key
        // file later.
        const std::string command = "minisign -G -W -p '" + (folder / "key.pub").string() + "' -s '" +
                                    (folder / "key.sec").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign could not make a key");
    }
    // The whole key file, comment line included, is encoded once more; the updater's settings
    // expect it in that form.
    std::string public_key() const { return base64(read_file(folder / "key.pub")); }
    // Base64 of the signature file of `bytes` ("ED", or "Ed" when `legacy`).
    std::string sign(const std::string& bytes, bool legacy = false) const {
        // Every signature goes through the same two files, so calls on one key must not overlap.
        // Results are returned as text, and a later call leaves them unchanged.
        const fs::path file = folder / "signed";
        write_file(file, bytes);
        // Removes the previous signature, so that the read at the end can only find the one made
        // by this call.
        fs::remove(folder / "signed.minisig");
        const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                                    (folder / "key.sec").string() + "' -m '" + file.string() +
                                    "' -t 'update package' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign could not sign");
        return base64(read_file(folder / "signed.minisig"));
    }
};

TEST(UpdateVersions, NewerIsSemanticPrecedence) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Numbers compare as numbers, so beta.10 is above beta.9 and 1.6.10 above 1.6.9. A pre-release
    // is below its release, a word part above a numeric one, and build data does not count.
    // Malformed candidates such as "v1.6.95", "1.6" or "01.6.95" are not newer, though a loose
    // reading would put them ahead.
    for (const Case& c : {Case{"1.6.95", "1.6.94", true}, Case{"1.6.94", "1.6.94", false},
                          Case{"1.6.10", "1.6.9", true}, Case{"1.7.0", "1.6.99", true},
                          Case{"2.0.0", "10.0.0", false}, Case{"1.6.95-beta.1", "1.6.94", true},
                          Case{"1.6.95-beta.1", "1.6.95", false}, Case{"1.6.95", "1.6.95-beta.1", true},
                          Case{"1.6.95-beta.10", "1.6.95-beta.9", true}, Case{"1.6.95-beta", "1.6.95-1", true},
                          Case{"1.6.95+build.7", "1.6.95", false}, Case{"v1.6.95", "1.6.94", false},
                          Case{"1.6", "1.5.0", false}, Case{"01.6.95", "1.6.94", false},
                          Case{"1.6.95-", "1.6.94", false}, Case{"", "1.6.94", false}}) {
        EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " over " << c.current;
    }
}

TEST(UpdateManifestReader, TakesOurRecordAndRefusesTheRest) {
    const auto good = read_update_manifest(
        R"({"version":"1.6.95","notes":"- Faster","date":"2026-12-01","url":"https://h/p.exe","signature":"c2ln"})");
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->version, "1.6.95");
    EXPECT_EQ(good->notes, "- Faster");
    // Fields without a member of their own stay reachable through raw.
    EXPECT_EQ(good->raw["date"], "2026-12-01");
    const auto bare = read_update_manifest(R"({"version":"1.6.95","url":"https://h/p","signature":"c2ln"})");
    ASSERT_TRUE(bare);
    // Notes may be absent, but when present they must be text, as the row with 3 shows.
    EXPECT_FALSE(bare->notes);

    struct Case {
        const char* text;
        const char* error;
    };
    // An empty signature gets the same answer as a missing one, so it cannot pass as "present".
    for (const Case& c : {Case{R"({"version":"1.6.95","url":"https://h/p"})", "The update has no \"signature\"."},
                          Case{R"({"version":"1.6.95","url":"https://h/p","signature":""})", "The update has no \"signature\"."},
                          Case{R"({"version":"1.6.95","url":"https://h/p","signature":"x","notes":3})",
                               "The update's \"notes\" is not a text."},
                          Case{R"({"version":"latest","url":"https://h/p","signature":"x"})",
                               "The update's version \"latest\" is not a version number."},
                          Case{R"(["1.6.95"])", "The update information is not a JSON object."}}) {
        const auto read = read_update_manifest(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.error);
    }
    // A repeated key makes the whole record unreadable. A reader that let the last one win would
    // take 9.9.9 from it.
    const auto doubled = read_update_manifest(R"({"version":"1.6.95","version":"9.9.9","url":"https://h","signature":"x"})");
    ASSERT_FALSE(doubled);
    EXPECT_TRUE(doubled.error().starts_with("The update information is not readable"));
}

TEST(UpdateAddresses, LoopbackHostsAreKnown) {
    for (const char* url : {"https://127.0.0.1:8443/u", "https://localhost/u", "https://LOCALHOST./u",
                            "https://[::1]:9/u", "https://user@127.1.2.3/u", "https://a.localhost/u",
                            "https://2130706433/u", "https://127.1/u", "https://0x7f.0.0.1/u", "https://0177.0.0.1/u",
                            "https://0.0.0.0/u"}) {
        EXPECT_TRUE(names_loopback_host(url)) << url;
    }
    for (const char* url : {"https://downloads.marrowtindle.com/u", "https://127.0.0.1.example.com/u",
                            "https://example.com/127.0.0.1", "https://128.0.0.1/u", "https://1.2.3.4.5/u",
                            "https://127.0.0.256/u"}) {
        EXPECT_FALSE(names_loopback_host(url)) << url;
    }
}

TEST(MinisignBase64, IsStrict) {
    EXPECT_EQ(decode_base64("aGk=").value_or("?"), "hi");
    EXPECT_EQ(decode_base64("aGkh").value_or("?"), "hi!");
    // Refused in turn: missing padding, "=" in second and third place, a character outside the
    // alphabet, and more data after the padding.
    for (const char* bad : {"aGk", "a=Gk", "aG=k", "aGk*", "aGk=aGk="}) EXPECT_FALSE(decode_base64(bad)) << bad;
}

// The package server: "/update" answers the manifest the test sets, "/package" the package.
class UpdateServer : public ::testing::Test {
  protected:
    // Has to stay the first member: the key and the server use its path while they are being
    // built. Members are destroyed in reverse order, so the server, declared last, goes before the
    // state its handler reads.
    TemporaryFolder folder;
    SigningKey key{folder.path() / "keys"};
    // Guards the manifest, which the test replaces while the handler may be reading it for a
    // request.
    std::mutex mutex;
    std::atomic<int> status{200};
    std::string manifest;
    std::string package = std::string(200'000, 'p') + "installer";
    std::atomic<int> package_requests{0};
    mt::testing::TlsTestServer tls{folder.path(), [this](const httplib::Request& request, httplib::Response& response) {
                                       std::lock_guard lock(mutex);
                                       if (request.path == "/package") {
                                           ++package_requests;
                                           response.set_content(package, "application/octet-stream");
                                           return;
                                       }
                                       response.status = status;
                                       // A body is sent with status 200 alone; 204 and 503 go out
                                       // without one.
                                       if (status == 200) response.set_content(manifest, "application/json");
                                   }};

    UpdaterSettings settings() {
        // The server's own anchor lets its test certificate be accepted, and allow_loopback is
        // needed because its address would otherwise be refused.
        return {.endpoint = tls.url("/update"), .public_key = key.public_key(), .trust_anchor_file = tls.trust_anchor(),
                .allow_loopback = true};
    }
    void serve(const std::string& version, const std::string& signature) {
        std::lock_guard lock(mutex);
        manifest = nlohmann::json{{"version", version}, {"notes", "Better words"}, {"url", tls.url("/package")},
                                  {"signature", signature}}
                       .dump();
    }
    // Takes the real road through the check, so downloads start from a manifest that was served
    // and read. It throws on failure because a helper that returns a value cannot use ASSERT.
    FoundUpdate found(const std::string& signature) {
        serve("1.6.95", signature);
        auto update = check_for_update(settings(), "1.6.94");
        if (!update || !*update) throw std::runtime_error("no update found");
        return **update;
    }
    fs::path downloads() const { return folder.path() / "state" / "updates"; }
    // A downloads folder that was never created counts as empty, so a refusal before any writing
    // also gives 0.
    std::size_t files_left() const {
        std::error_code error;
        return fs::exists(downloads(), error) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(downloads()), {})) : 0;
    }
};

TEST_F(UpdateServer, CheckFindsOnlyANewerVersion) {
    // This signature is just the Base64 of "sig": the check finds the update without verifying it,
    // which is left to the download.
    serve("1.6.95", "c2ln");
    auto update = check_for_update(settings(), "1.6.94");
    ASSERT_TRUE(update) << update.error();
    ASSERT_TRUE(*update);
    EXPECT_EQ((*update)->manifest.notes, "Better words");
    EXPECT_EQ((*update)->current_version, "1.6.94");

    auto same = check_for_update(settings(), "1.6.95");
    ASSERT_TRUE(same);
    // The result has two levels: an error, or a success that may hold no update. Being up to date
    // is the latter, as is status 204 below, while 503 is an error.
    EXPECT_FALSE(*same);
    status = 204;
    auto none = check_for_update(settings(), "1.6.94");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    status = 503;
    EXPECT_EQ(check_for_update(settings(), "1.6.94").error(), "The update server answered with status 503.");

    // Outside tests a loopback address, and anything but https, is refused before a request.
    auto strict = settings();
    strict.allow_loopback = false;
    EXPECT_EQ(check_for_update(strict, "1.6.94").error(), "The update address points at this computer.");
    strict.endpoint = "http://downloads.marrowtindle.com/update";
    EXPECT_EQ(check_for_update(strict, "1.6.94").error(), "The update address is not an https address.");
}

TEST_F(UpdateServer, AVerifiedPackageIsKeptWithItsProgress) {
    // Both signature forms minisign can write have to verify over the same package.
    for (const bool legacy : {false, true}) {
        const FoundUpdate update = found(key.sign(package, legacy));
        std::optional<std::uint64_t> announced;
        std::uint64_t received = 0;
        auto file = download_update(settings(), update, downloads(),
                                    {.started = [&](std::optional<std::uint64_t> length) { announced = length; },
                                     .progress = [&](std::uint64_t chunk) { received += chunk; }});
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(read_file(*file), package);
        EXPECT_EQ(announced, package.size());
        EXPECT_EQ(received, package.size());
        // The owner may read and write the file, and nobody may execute it.
        EXPECT_EQ(fs::status(*file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // Clears the file so that the second round has to produce its own.
        fs::remove(*file);
    }
}

TEST_F(UpdateServer, AnUnverifiedPackageIsDeleted) {
    SigningKey stranger(folder.path() / "stranger");
    // The signature is made over these bytes while the server sends the package without "!", so
    // the key is right and the content is not.
    const std::string tampered = package + "!";
    struct Case {
        std::string signature;
        std::string error;
    };
    // The two rows keep the causes apart: the known key over other bytes, and another key over the
    // right bytes. Both leave no file behind.
    for (const Case& c : {Case{key.sign(tampered), "The update's signature does not match: the download was refused."},
                          Case{stranger.sign(package), "The update was signed with another key: the download was refused."}}) {
        auto file = download_update(settings(), found(c.signature), downloads(), {});
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), c.error);
        EXPECT_EQ(files_left(), 0u);
    }
    // A signature that cannot be read stops the download before it starts.
    const int fetched = package_requests;
    auto unreadable = download_update(settings(), found(base64("untrusted comment: x\nnot a signature\n")), downloads(), {});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "The update's signature is not a minisign signature.");
    EXPECT_EQ(package_requests, fetched);
    auto no_key = settings();
    // The signature is good this time, so the refusal can come from the unreadable key alone.
    no_key.public_key = base64("untrusted comment: placeholder\nAAAA\n");
    EXPECT_EQ(download_update(no_key, found(key.sign(package)), downloads(), {}).error(),
              "The update key is not a minisign public key.");
    EXPECT_EQ(files_left(), 0u);
}

}  // namespace
}  // namespace mt::services::updater
