// The engine plan carried out: file checks, loads and what a failed load deletes.
#include <gtest/gtest.h>

#include "engine_host_fixture.h"
#include "services/engines/engine_plan.h"
#include "services/engines/engine_reload.h"
#include "services/engines/model_files.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"

namespace mt::test {
namespace {

namespace fs = std::filesystem;
using namespace services;

// Carries engine plans out against the fixture's folders and loaders and checks the three possible
// results: a ready engine, files still to fetch, or the base engine with its reason. Most tests go
// through plan(), so they steer the result by the files they make, the failure flags they set and
// the card they pass. The expected digests sit in parakeet_rows and catalogue and must be in place
// before the plan that should consult them. Two tests call load_turbo_whisper directly to look at
// the off marker and the probe guard, and the last compares and prints upgrade targets.
class EnginePlanTest : public ::testing::Test, public EngineHostFixture {
protected:
    EnginePlan plan(EnginePlanKind kind, std::optional<VulkanGpu> card = std::nullopt, std::string language = "en") {
        return plan_engine(kind, card, language, resources(), app_data(), host.loaders);
    }
    // A plan of another kind gives "(not Base)", so a wrong result shows up as a readable text
    // difference and not as an exception from std::get.
    static std::string base_reason(const EnginePlan& plan) {
        const auto* base = std::get_if<PlanBase>(&plan);
        return base ? base->reason : "(not Base)";
    }
    // False for a ready or base plan as well as for a plan that needs Parakeet files.
    static bool needs_turbo(const EnginePlan& plan) {
        const auto* needs = std::get_if<PlanNeedsFiles>(&plan);
        return needs && needs->target.is_turbo();
    }
    // Takes the expected digests from the files on disk, so that each of them counts as undamaged.
    // The files must exist first, because value() throws when there is no digest.
    void set_file_digests(ParakeetModel& model) {
        for (auto& file : model.files) file.sha256 = sha256_file_hex(app_models() / model.dir / file.name).value();
    }
};

TEST_F(EnginePlanTest, PlansWithoutAHighAccuracyEngineAreBase) {
    EXPECT_EQ(base_reason(plan(EngineTarget::Base, big_card())), "the plan is the base engine");
    // Asking for the large model without a card gives the same reason as planning the base engine
    // outright.
    EXPECT_EQ(base_reason(plan(EngineTarget::TurboGpu)), "the plan is the base engine");
    EXPECT_EQ(base_reason(plan(EngineTarget::ParakeetCpu, std::nullopt, "de")), "no processor engine for language de");
}

TEST_F(EnginePlanTest, ParakeetFilesDecideBetweenNeedsFilesReadyAndBase) {
    ParakeetModel& v2 = parakeet_rows[0];
    // One file of several is there, which is not enough for a load, so the plan asks for files.
    // What is already there must survive, as the last check of this step shows.
    make_file(app_models() / v2.dir / "tokens.txt", 5);
    auto missing = plan(EngineTarget::ParakeetCpu);
    ASSERT_TRUE(std::holds_alternative<PlanNeedsFiles>(missing));
    // The target points at the table row itself and not at a copy, so the row has to outlive the
    // plan.
    EXPECT_EQ(std::get<PlanNeedsFiles>(missing).target.parakeet, &v2);
    EXPECT_TRUE(fs::exists(app_models() / v2.dir / "tokens.txt"));

    make_parakeet_folder(v2);
    auto ready = plan(EngineTarget::ParakeetCpu);
    ASSERT_TRUE(std::holds_alternative<PlanReady>(ready));
    // A reference into ready, which therefore has to stay alive for the checks below.
    const LoadedEngine& loaded = std::get<PlanReady>(ready).loaded;
    EXPECT_EQ(loaded.label, "parakeet-tdt-0.6b-v2+cpu");
    EXPECT_EQ(loaded.model_name, "parakeet-v2");
    EXPECT_EQ(loaded.backend, "parakeet-cpu");
    EXPECT_EQ(loaded.device, "cpu");
    EXPECT_EQ(loaded.device_description, "CPU (4 threads)");
    EXPECT_EQ(loaded.model_path, app_models() / v2.dir);
    EXPECT_GE(loaded.warmup_secs, 0);

    // Creation fails: a file with a wrong digest goes; with every digest right the error stays.
    parakeet_creation_fails = true;
    // With the digests taken from the files just made, the failed creation finds no damaged file
    // to blame and its own error becomes the reason for the base engine.
    set_file_digests(v2);
    EXPECT_EQ(base_reason(plan(EngineTarget::ParakeetCpu)), "Failed to load the processor engine: no");
    // Now one expected digest no longer fits. The same failed creation deletes that one file and
    // asks for files again, while tokens.txt, whose digest still fits, stays.
    v2.files[1].sha256 = std::string(64, '0');
    EXPECT_TRUE(std::holds_alternative<PlanNeedsFiles>(plan(EngineTarget::ParakeetCpu)));
    EXPECT_FALSE(fs::exists(app_models() / v2.dir / "encoder.int8.onnx"));
    EXPECT_TRUE(fs::exists(app_models() / v2.dir / "tokens.txt"));
}

// Before the fix an empty digest table made every file count as damaged after a failed load.
TEST_F(EnginePlanTest, AFailedParakeetLoadKeepsFilesWhoseDigestIsUnknown) {
    // set_file_digests is not called here, so the failed load has no digest to hold against the
    // files and must not delete them.
    make_parakeet_folder(parakeet_rows[0]);
    parakeet_creation_fails = true;
    EXPECT_EQ(base_reason(plan(EngineTarget::ParakeetCpu)), "Failed to load the processor engine: no");
    EXPECT_TRUE(model_files_present(parakeet_rows[0].files, app_models() / parakeet_rows[0].dir));
}

TEST_F(EnginePlanTest, TheLargeModelInTheResourceFolderWinsAndADamagedCopyIsLeftAlone) {
    make_turbo_model(resources() / "models");
    // A ten-byte copy in the data folder lies beside the complete one in the resource folder. The
    // complete one is used, and the damaged one is still ten bytes long afterwards.
    make_file(app_models() / std::string(kTurboModelName), 10);
    auto ready = plan(EngineTarget::TurboGpu, big_card());
    ASSERT_TRUE(std::holds_alternative<PlanReady>(ready));
    const LoadedEngine& loaded = std::get<PlanReady>(ready).loaded;
    EXPECT_EQ(loaded.model_path, resources() / "models" / std::string(kTurboModelName));
    EXPECT_EQ(loaded.label, "whisper-ggml-large-v3-turbo+whisper-vulkan-legacy");
    EXPECT_EQ(loaded.device, "vulkan:Fake GPU");
    EXPECT_EQ(loaded.device_description, "Fake GPU (8192 MB, discrete)");
    EXPECT_EQ(fs::file_size(app_models() / std::string(kTurboModelName)), 10u);
}

TEST_F(EnginePlanTest, AWrongSizedLargeModelIsDeletedOnlyInTheDataFolder) {
    // Both copies have the wrong size, so neither can be loaded and a download is needed. Only the
    // data folder is cleaned up; the resource folder keeps its copy although it is just as wrong.
    make_file(resources() / "models" / std::string(kTurboModelName), 10);
    make_file(app_models() / std::string(kTurboModelName), 10);
    EXPECT_TRUE(needs_turbo(plan(EngineTarget::TurboGpu, big_card())));
    EXPECT_FALSE(fs::exists(app_models() / std::string(kTurboModelName)));
    EXPECT_TRUE(fs::exists(resources() / "models" / std::string(kTurboModelName)));
}

TEST_F(EnginePlanTest, AFailedLargeModelLoadChecksTheDigest) {
    card_load_fails = true;
    // A digest the made file does not have, so the failed load is put down to a damaged file: it
    // is deleted and asked for again.
    catalogue[std::string(kTurboModelName)] = std::string(64, 'a');
    make_turbo_model(app_models());
    auto damaged = plan(EngineTarget::TurboGpu, big_card());
    EXPECT_TRUE(needs_turbo(damaged));
    EXPECT_FALSE(fs::exists(app_models() / std::string(kTurboModelName)));
    // The card is not blamed for a damaged file, so no off marker may remain, unlike after a real
    // card failure.
    EXPECT_FALSE(state_files::exists(state_folder() / "turbo_gpu_disabled"));

    // The resource folder's copy is never deleted; without a known digest nothing is.
    make_turbo_model(resources() / "models");
    // The digest still does not fit, but for the copy in the resource folder the plan reports the
    // load error and does not ask for a download.
    EXPECT_EQ(base_reason(plan(EngineTarget::TurboGpu, big_card())),
              "Graphics card engine failed to load on Fake GPU: Failed to load model: device lost");
    EXPECT_TRUE(fs::exists(resources() / "models" / std::string(kTurboModelName)));
    // Without the resource copy the next plan has to use the data folder again.
    fs::remove(resources() / "models" / std::string(kTurboModelName));
    // The same file that was deleted in the first step now stays, because without an expected
    // digest nothing shows that it is damaged.
    catalogue.clear();
    make_turbo_model(app_models());
    EXPECT_TRUE(std::holds_alternative<PlanBase>(plan(EngineTarget::TurboGpu, big_card())));
    EXPECT_TRUE(fs::exists(app_models() / std::string(kTurboModelName)));
}

TEST_F(EnginePlanTest, ACardFailureWritesTheOffMarkerAndLeavesNoGuard) {
    card_load_fails = true;
    make_turbo_model(app_models());
    auto loaded = load_turbo_whisper(app_models() / std::string(kTurboModelName), big_card(), state_folder(),
                                     host.loaders);
    ASSERT_FALSE(loaded);
    // The marker keeps the load error as its text, so a later start can tell why the card is off.
    EXPECT_EQ(state_files::read(state_folder() / "turbo_gpu_disabled"), loaded.error() + "\n");
    EXPECT_TRUE(find_stale_probe_guards(state_folder()).empty());
    // The guard's name carries the process id, so this looks for the very guard this process would
    // have armed.
    EXPECT_FALSE(fs::exists(turbo_probe_guard_path(state_folder(), static_cast<uint32_t>(::getpid()))));
}

// Before the fix a missing file armed the guard and switched the card off for good.
TEST_F(EnginePlanTest, AMissingLargeModelIsNoCardFailure) {
    const fs::path model = app_models() / std::string(kTurboModelName);
    auto loaded = load_turbo_whisper(model, big_card(), state_folder(), host.loaders);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "Failed to load model: Model file not found: " + model.string());
    EXPECT_FALSE(fs::exists(state_folder() / "turbo_gpu_disabled"));
    EXPECT_FALSE(fs::exists(turbo_probe_guard_path(state_folder(), static_cast<uint32_t>(::getpid()))));
    // The check for the file comes before the loader is called, so not even an attempted load is
    // logged.
    EXPECT_TRUE(event_log().empty());
}

TEST_F(EnginePlanTest, TargetsCompareByModelAndPrintTheirStructure) {
    ParakeetModel copy = parakeet_rows[0];
    EXPECT_EQ(UpgradeTarget::turbo_gpu(), UpgradeTarget::turbo_gpu());
    // The copy lies at another address, so equality has to rest on the contents and not on the
    // pointer.
    EXPECT_EQ(UpgradeTarget::parakeet_cpu(parakeet_rows[0]), UpgradeTarget::parakeet_cpu(copy));
    EXPECT_FALSE(UpgradeTarget::parakeet_cpu(parakeet_rows[0]) == UpgradeTarget::parakeet_cpu(parakeet_rows[1]));
    EXPECT_FALSE(UpgradeTarget::turbo_gpu() == UpgradeTarget::parakeet_cpu(copy));
    // One byte more in one file makes the targets differ although id and folder are the same.
    copy.files[0].size += 1;
    EXPECT_FALSE(UpgradeTarget::parakeet_cpu(parakeet_rows[0]) == UpgradeTarget::parakeet_cpu(copy));

    EXPECT_EQ(debug_text(UpgradeTarget::turbo_gpu()), "TurboGpu");
    // The quote inside h"q checks that texts are escaped when printed.
    ParakeetModel small{"v2", "d", "h\"q", {{"t.txt", 5, "ab"}}, {"en", "fr"}};
    EXPECT_EQ(debug_text(UpgradeTarget::parakeet_cpu(small)),
              "ParakeetCpu(ParakeetModel { id: \"v2\", dir: \"d\", hf_base: \"h\\\"q\", files: [ModelFile { name: "
              "\"t.txt\", size: 5, sha256: \"ab\" }], languages: [\"en\", \"fr\"] })");
    EXPECT_EQ(gpu_description({1, "X", 8192, 100, false, "1.2"}), "X (8192 MB, discrete, driver 1.2)");
    EXPECT_EQ(gpu_description({1, "Y", 2048, 100, true, std::nullopt}), "Y (2048 MB, integrated)");
}

}  // namespace
}  // namespace mt::test
