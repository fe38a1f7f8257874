// Neural model loading as the server drives it: where the model is looked for, the loader
// thread's one result, and the dispatcher taking it up (installing a scorer, or warning once
// about a model that failed to load).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/model_loader.h"
#include "apps/server/dispatch/tick.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/neural/neural_model.h"
#include "tests/server/support/dispatcher_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_model.h"
#include "tools/container_writer/container_writer.h"

namespace kestrune::server {
namespace {

using namespace std::chrono_literals;

// Both texts are matched against the captured log records. The absence check in the failing-load
// test would pass for a misspelt text too; the test that loads a real model expects the same
// constant exactly once and so guards it.
constexpr std::string_view kLoadedMessage = "本地整句模型已加载并预热";
constexpr std::string_view kLoadFailedMessage = "本地整句模型加载失败，不重排";

TEST(ResolveModelDir, TheUserFolderWinsThenTheDataFolder) {
  struct Case {
    std::string name;
    // False passes no user folder to the lookup, even when the case still creates files under
    // user/.
    bool has_user_folder;
    std::vector<std::string> files; // relative to the temporary folder, created empty
    // Relative to the temporary folder like the files; nullopt means that no model is found.
    std::optional<std::string> expected;
  };
  // A .zkm container resolves to the file itself, but model.safetensors resolves to the folder
  // holding it. The last case puts a .zkm directly in data instead of data/model, where it does
  // not count.
  const std::vector<Case> cases = {
      {"user model wins", true, {"user/model/u.zkm", "root/data/model/d.zkm"}, "user/model/u.zkm"},
      {"user safetensors folder wins", true,
       {"user/model/model.safetensors", "root/data/model/d.zkm"}, "user/model"},
      {"empty user model folder falls through", true,
       {"user/model/readme.txt", "root/data/model/d.zkm"}, "root/data/model/d.zkm"},
      {"no user model folder", true, {"root/data/model/d.zkm"}, "root/data/model/d.zkm"},
      {"no user folder: only the data folder", false,
       {"user/model/u.zkm", "root/data/model/model.safetensors"}, "root/data/model"},
      {"no model anywhere", true, {"root/data/other.zkm"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // Every file is empty, so the lookup has to decide by name and place without reading a model.
    // The fresh folder for each case keeps files of earlier cases from being found.
    for (const std::string& file : c.files) {
      std::filesystem::create_directories((dir / file).parent_path());
      dir.write(file, "");
    }
    const auto user = c.has_user_folder ? std::optional(dir / "user") : std::nullopt;
    const auto found = resolve_model_dir(user, dir / "root");
    if (c.expected) {
      EXPECT_EQ(found, dir / *c.expected);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

// A real scorer of a tiny generated model, so that an installed model can be told from none.
std::unique_ptr<neural::NeuralScorer> tiny_scorer() {
  // The weights are zeros because the test that installs this scorer checks its presence and never
  // a score.
  const neural::ModelConfig config{
      .vocab_size = 5, .n_layer = 1, .n_embd = 4, .n_head = 1, .context = 8};
  return testing::tiny_model::make_scorer(
      config, testing::tiny_model::tokens_for(U"的了"),
      testing::tiny_model::decoder_tensors(config, testing::tiny_model::Fill::Zeros));
}

// Keeps the engine's input-log events.
class RecordingInputLog final : public core::InputLogSink {
public:
  // The sink is handed over to the engine, so the test keeps its own reference to the vector and
  // reads the events through that.
  explicit RecordingInputLog(std::shared_ptr<std::vector<core::InputEvent>> events)
      : events_(std::move(events)) {}
  void append(core::InputEvent event) override { events_->push_back(std::move(event)); }
  void flush() override {}
  bool is_open() const override { return true; }

private:
  std::shared_ptr<std::vector<core::InputEvent>> events_;
};

TEST(ModelLoaderThread, SendsTheLoadErrorWithoutTheLoadedLine) {
  base::ScopedLogCapture logs;
  testing::TempDir dir;
  const auto model = dir.write("broken.zkm", "not a model");
  auto [sender, receiver] = base::make_channel<ModelLoadResult>();

  // Called directly, not on a thread of its own: when it returns, the result is already queued and
  // the moved-in sender is gone.
  model_loader_thread_main(model, std::move(sender));

  auto first = try_take_loaded_model(receiver);
  // Points into the variant, which therefore has to stay a named local while the result is read.
  auto* result = std::get_if<std::unique_ptr<ModelLoadResult>>(&first);
  ASSERT_NE(result, nullptr);
  ASSERT_FALSE((*result)->has_value());
  EXPECT_EQ(neural::to_string((*result)->error()),
            "bad .zkm container: not a .zk file (bad magic)");
  // The queued result comes out before the closed channel is reported, so this second take shows
  // that exactly one result was sent.
  EXPECT_TRUE(std::holds_alternative<ModelLoaderGone>(try_take_loaded_model(receiver)));
  EXPECT_TRUE(logs->with_message(kLoadedMessage).empty());
}

TEST(ModelLoaderThread, LoadsAndWarmsUpARealModel) {
  base::ScopedLogCapture logs;
  testing::TempDir dir;
  // The same config goes into the CONF section and shapes the tensors; changing one without the
  // other would make the container contradict itself.
  const neural::ModelConfig config{
      .vocab_size = 5, .n_layer = 1, .n_embd = 4, .n_head = 2, .context = 8};
  tools::ContainerBuilder builder(format::ContainerKind::Model, {.name = "tiny"});
  builder.add_section(format::section_tag("CONF"), testing::tiny_model::config_json(config));
  builder.add_section(format::section_tag("VOCB"),
                      testing::tiny_model::vocab_json(testing::tiny_model::tokens_for(U"的了")));
  builder.add_section(format::section_tag("SAFT"),
                      testing::tiny_model::safetensors_bytes(testing::tiny_model::decoder_tensors(
                          config, testing::tiny_model::Fill::Random, 3)));
  ASSERT_TRUE(builder.write(dir / "tiny.zkm").has_value());
  auto [sender, receiver] = base::make_channel<ModelLoadResult>();

  model_loader_thread_main(dir / "tiny.zkm", std::move(sender));

  auto first = try_take_loaded_model(receiver);
  // Three layers to unwrap: the pointer to the result, the result itself, which may be an error,
  // and the scorer it owns.
  auto* result = std::get_if<std::unique_ptr<ModelLoadResult>>(&first);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE((*result)->has_value()) << neural::to_string((*result)->error());
  // The warm-up ran "的" after the empty context: the cache holds the empty prefix.
  EXPECT_EQ((***result)->cached_prefix_ids(), std::vector<std::uint32_t>{});
  const auto loaded = logs->with_message(kLoadedMessage);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].target, "kestrune_windows_server::dispatch::rescore::loader");
  EXPECT_EQ(*loaded[0].field("path"), base::path_to_utf8(dir / "tiny.zkm"));
  EXPECT_NE(loaded[0].field("total_ms"), nullptr);
  EXPECT_EQ(logs->with_message("神经语言模型已加载").size(), 1u);
}

TEST(ModelLoaderThread, SpawnedLoaderDeliversOneResult) {
  testing::TempDir dir;
  // An empty file is enough here: the load fails, and a failure has to be delivered through the
  // channel just as a scorer would be.
  auto receiver = spawn_model_loader(dir.write("m.zkm", ""));
  ASSERT_TRUE(receiver.has_value());
  auto result = receiver->recv_for(10s);
  // The outer value says that something arrived in time, the inner one whether the load succeeded.
  ASSERT_TRUE(result.has_value()) << "the loader thread sent nothing";
  EXPECT_FALSE(result->has_value());
  // Disconnected, not Timeout: the loader thread has let go of its sender after the one result.
  EXPECT_EQ(receiver->recv_for(10s).error(), base::RecvError::Disconnected);
}

TEST(InstallLoadedModel, AFailedLoadWarnsOnceAndInstallsNothing) {
  base::ScopedLogCapture logs;
  auto h = testing::make_dispatcher();
  auto [sender, receiver] = base::make_channel<ModelLoadResult>();
  h.dispatcher.model_loader.emplace(std::move(receiver));

  // The sender still lives and the queue is empty, so the receiver must be kept for a later tick.
  install_loaded_model(h.dispatcher); // nothing yet: keeps waiting
  EXPECT_TRUE(h.dispatcher.model_loader.has_value());

  sender.send(std::unexpected(neural::NeuralError::format(format::ContainerError::bad_magic())));
  { auto gone = std::move(sender); }
  // The first tick takes the error, warns and drops the receiver; the other two find no loader and
  // must stay silent, hence one warning after three ticks.
  for (int i = 0; i < 3; ++i) {
    h.clock->advance(1s);
    dispatcher_tick(h.dispatcher);
  }
  const auto warnings = logs->with_message(kLoadFailedMessage);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
  EXPECT_EQ(warnings[0].target, "kestrune_windows_server::dispatch::rescore");
  EXPECT_EQ(*warnings[0].field("error"), "bad .zkm container: not a .zk file (bad magic)");
  EXPECT_FALSE(h.dispatcher.model_loader.has_value());
  EXPECT_FALSE(h.dispatcher.engine.rescore_worker.has_value());
}

TEST(InstallLoadedModel, ALoadedModelStartsReRankingAndLogsASessionEvent) {
  auto h = testing::make_dispatcher();
  auto events = std::make_shared<std::vector<core::InputEvent>>();
  // The engine is moved out, given the sink and assigned back, which has to happen before the
  // install or its event would not be recorded.
  h.dispatcher.engine = std::move(h.dispatcher.engine)
                            .with_input_log(std::make_unique<RecordingInputLog>(events));
  auto [sender, receiver] = base::make_channel<ModelLoadResult>();
  h.dispatcher.model_loader.emplace(std::move(receiver));
  sender.send(tiny_scorer());

  install_loaded_model(h.dispatcher);

  EXPECT_FALSE(h.dispatcher.model_loader.has_value());
  ASSERT_TRUE(h.dispatcher.engine.rescore_worker.has_value());
  // Installing the model is the one thing that logs here, so the session event stands alone.
  ASSERT_EQ(events->size(), 1u);
  const auto* session = std::get_if<core::SessionEvent>(&events->front());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->version, "0.1.0-alpha.2");
  EXPECT_EQ(session->platform, "windows");
  EXPECT_TRUE(session->model);

  // With a scorer installed no further load starts.
  h.dispatcher.model_dir = std::filesystem::path("unused");
  // The model path is set beforehand so that a missing path cannot be the reason why no loader
  // starts. The path need not exist, as nothing opens it.
  start_model_loading(h.dispatcher);
  EXPECT_FALSE(h.dispatcher.model_loader.has_value());
}

TEST(InstallLoadedModel, ALoaderGoneWithoutAResultIsForgottenQuietly) {
  auto h = testing::make_dispatcher();
  // The capture starts after the dispatcher is built, so records from its setup cannot upset the
  // check for an empty log.
  base::ScopedLogCapture logs;
  auto [sender, receiver] = base::make_channel<ModelLoadResult>();
  h.dispatcher.model_loader.emplace(std::move(receiver));
  { auto gone = std::move(sender); }

  // With the sender destroyed and nothing queued, the receiver is dropped as after a failed load,
  // but without a warning.
  install_loaded_model(h.dispatcher);
  EXPECT_FALSE(h.dispatcher.model_loader.has_value());
  EXPECT_TRUE(logs->records().empty());
}

TEST(ConfigureModelLoading, StartsOnlyWhenEnabledAndSaysWhenThereIsNoModel) {
  base::ScopedLogCapture logs;
  auto h = testing::make_dispatcher();
  // Disabled and without a model: the missing file is not worth a message when nobody asked for
  // re-ranking.
  configure_model_loading(h.dispatcher, std::nullopt, false);
  EXPECT_FALSE(h.dispatcher.model_enabled);
  EXPECT_TRUE(logs->with_message("没有本地整句模型文件，不重排").empty());

  // The same missing path with loading enabled now gives the message once, and still no loader.
  configure_model_loading(h.dispatcher, std::nullopt, true);
  EXPECT_TRUE(h.dispatcher.model_enabled);
  EXPECT_EQ(logs->with_message("没有本地整句模型文件，不重排").size(), 1u);
  EXPECT_FALSE(h.dispatcher.model_loader.has_value());

  testing::TempDir dir;
  const auto model = dir.write("m.zkm", "");
  configure_model_loading(h.dispatcher, model, true);
  EXPECT_EQ(h.dispatcher.model_dir, model);
  ASSERT_TRUE(h.dispatcher.model_loader.has_value());
  // Any result will do, and for this empty file it is an error. Waiting for it also keeps the file
  // in place until the load is over, since the temporary folder is destroyed before the
  // dispatcher.
  EXPECT_TRUE(h.dispatcher.model_loader->recv_for(10s).has_value());
}

} // namespace
} // namespace kestrune::server
