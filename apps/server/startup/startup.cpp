#include "apps/server/startup/server_main.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "apps/server/assembly/assembly.h"
#include "apps/server/cloud/cloud_settings.h"
#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/main_loop.h"
#include "apps/server/dispatch/model_loader.h"
#include "apps/server/dispatch/tick.h"
#include "apps/server/startup/component_log_folder.h"
#include "apps/server/startup/console.h"
#include "apps/server/startup/data_files.h"
#include "apps/server/startup/env_file.h"
#include "apps/server/startup/local_folder.h"
#include "apps/server/startup/log_filter.h"
#include "apps/server/startup/log_output.h"
#include "apps/server/startup/shutdown.h"
#include "apps/server/startup/shutdown_signals.h"
#include "apps/server/startup/stale_temp_files.h"
#include "apps/server/startup/user_folder_lock.h"
#include "apps/server/startup/version.h"
#include "apps/server/ui/candidate_style.h"
#include "apps/server/ui/ui_handle.h"
#include "apps/server/ui/ui_thread.h"
#include "kestrune/base/env.h"
#include "kestrune/base/fatal.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/core/engine/usage.h"
#include "kestrune/platform/config.h"
#include "kestrune/platform/data_root.h"
#include "kestrune/platform/user_folder.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kTarget = "kestrune_server";

bool is_set(std::string_view name) {
  const auto value = base::get_env(name);
  return value && !value->empty();
}

// The scheme of the ready report: the input log's name, "全拼" for full pinyin.
std::string_view scheme_name(std::uint8_t scheme) {
  const std::string_view name = core::scheme_event_name(scheme);
  return name.empty() ? "全拼" : name;
}

// The engine takes ASCII prefix letters only; any other character gets its defaults there.
char prefix_letter(char32_t c) {
  return c < 0x80 ? static_cast<char>(c) : '\0';
}

std::string optional_path_text(const std::optional<std::filesystem::path>& path) {
  return path ? base::path_to_utf8(*path) : std::string();
}

// The log writer of the running server, for the fatal hook; none while logging to the console.
LogGuard* fatal_log_guard = nullptr;

// A broken invariant stops the program: its message still reaches the log file first.
void log_fatal_and_flush(std::string_view message) {
  base::log_error(kTarget, "内部错误，进程退出", {{"error", message}});
  if (fatal_log_guard) {
    fatal_log_guard->flush();
  }
}

// Holds the log writer, if any, so that every way out of start-up flushes it first.
struct LogState {
  std::optional<LogGuard> guard;

  // Waits until every line logged so far is in the file.
  void flush() {
    if (guard) {
      guard->flush();
    }
  }

  // The event before the exit must reach the log; nothing else is released. The process ends
  // without running destructors: client threads may still be running and logging.
  [[noreturn]] void exit_with(int code) {
    if (guard) {
      guard->flush();
      fatal_log_guard = nullptr;
      guard.reset();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    process_shutdown().finish();
    std::_Exit(code);
  }
};

LogState start_logging(const LogFilter& filter,
                       const std::optional<std::filesystem::path>& user_folder) {
  LogState state;
  // Files only where the user has asked for a per-user folder: on Windows that is the only
  // way to have one; on Linux an unset APPDATA keeps the log on standard output.
  if (is_set("APPDATA") && user_folder) {
    const auto folder = *user_folder / "logs";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) {
      auto guard = start_file_logging(filter, folder);
      if (!guard) {
        std::fprintf(stderr, "构建滚动日志文件: %s\n", guard.error().c_str());
        std::fflush(stderr);
        std::exit(101);
      }
      state.guard = std::move(*guard);
      // Whoever started the server from a terminal would otherwise see nothing at all.
      std::fprintf(
          stderr, "日志写到 %s\n",
          base::path_to_utf8(folder / log_file_name(std::chrono::system_clock::now())).c_str());
      std::fflush(stderr);
      return state;
    }
  }
  start_console_logging(
      filter, console_log_colour(standard_output_shows_colour(), base::get_env("NO_COLOR")));
  return state;
}

} // namespace

std::optional<std::filesystem::path> config_file_path() {
  const auto folder = platform::user_folder();
  if (!folder) {
    return std::nullopt;
  }
  return *folder / "config.toml";
}

void forward_ui_event(const base::Sender<MainMessage>& sender, UiEvent event) {
  (void)sender.send(MainMessage{std::move(event)});
}

int server_main() {
  // A signal from here on asks for the end instead of killing the process; it takes effect
  // once the main loop runs.
  install_shutdown_handlers(process_shutdown());

  // 1. Environment files, before any thread exists.
  {
    std::error_code error;
    const auto working = std::filesystem::current_path(error);
    load_env_files(error ? std::filesystem::path(".") : working);
  }

  // 2. Configuration; an error is reported once logging runs.
  platform::Config config;
  std::optional<platform::ConfigError> config_error;
  const auto config_path = config_file_path();
  if (config_path) {
    if (auto loaded = platform::load_config(*config_path)) {
      config = std::move(*loaded);
    } else {
      config_error = std::move(loaded.error());
    }
  }

  // 3. Logging.
  const auto user_folder = platform::user_folder();
  LogState logging = start_logging(
      choose_log_filter(base::get_env(kLogFilterVariable), config.general.log_level), user_folder);
  fatal_log_guard = logging.guard ? &*logging.guard : nullptr;
  base::set_fatal_hook(log_fatal_and_flush);
  start_shutdown_watch(process_shutdown());

  // 4. The configuration error.
  if (config_error) {
    base::log_error(
        kTarget, "配置解析失败，用默认值",
        {{"error", to_string(*config_error)}, {"path", base::path_to_utf8(*config_path)}});
  }

  // The learning files belong to one server at a time: a second one on the same folder would
  // save them from its own memory over the first one's.
  std::optional<UserFolderLock> folder_lock;
  if (user_folder) {
    auto locked = lock_user_folder(*user_folder);
    if (locked) {
      folder_lock = std::move(*locked);
      remove_stale_temp_files(*user_folder);
    } else if (locked.error().kind == UserFolderLockError::Kind::Held) {
      base::log_error(kTarget, "用户文件夹已有一个 kestrune-server 在用，本进程退出",
                      {{"folder", base::path_to_utf8(*user_folder)}});
      logging.exit_with(1);
    } else {
      base::log_warn(
          kTarget, "锁不住用户文件夹",
          {{"folder", base::path_to_utf8(*user_folder)}, {"error", locked.error().message}});
    }
  }

  // 5. Learning language, fixed for the life of the process.
  core::Language language = core::Language::English;
  if (auto parsed = core::parse_learning_language(config.general.learning_language)) {
    language = *parsed;
  } else {
    base::log_warn(kTarget, "不认识的学习语言，按英文",
                   {{"code", config.general.learning_language}});
  }

  // 6. Data root.
  const std::filesystem::path data_root =
      platform::find_data_root().value_or(std::filesystem::path("."));

  // 7. Data files.
  AssemblySpec spec = choose_data_files({
      .data_root = data_root,
      .user_folder = user_folder,
      .learning_language = language,
      .dictionaries = config.dictionaries,
      .input_log = config.general.input_log,
      .dictionary_override = base::get_env("KESTRUNE_DICT"),
      .glossary_override = base::get_env("KESTRUNE_GLOSSARY"),
  });
  const std::filesystem::path first_dictionary = spec.dictionary;

  // 8. Engine assembly, with one retry on the sample dictionary.
  auto assembled = assemble_engine(spec);
  if (!assembled) {
    base::log_error(
        kTarget, "正式词库装配失败，回落样例词库",
        {{"error", to_string(assembled.error())}, {"dict", base::path_to_utf8(first_dictionary)}});
    spec.dictionary = sample_dictionary_path(data_root);
    assembled = assemble_engine(spec);
    if (!assembled) {
      base::log_error(kTarget, "样例词库也装配失败", {{"error", to_string(assembled.error())}});
      logging.exit_with(1);
    }
  }
  core::Engine engine = std::move(*assembled);

  // 9. Engine settings and the input log's session record.
  engine.set_fuzzy_rules(config.fuzzy);
  const auto scheme = config.general.shuangpin_scheme();
  engine.set_shuangpin_scheme(scheme ? static_cast<std::uint8_t>(*scheme) : core::kFullPinyin);
  engine.set_prefix_keys(prefix_letter(config.shortcut.mode_keys.expression),
                         prefix_letter(config.shortcut.mode_keys.question));
  core::log_session_event(engine, kProgramVersion, kProgramPlatform);

  // 10. Cloud workers (no-ops when [predict] is off).
  apply_predict_config(engine, config.predict);

  // 11. Dispatcher; the engine moves into it.
  Dispatcher dispatcher = new_dispatcher(std::move(engine), candidate_style_from_config(config));

  // 12. Model loader.
  auto model_dir = resolve_model_dir(user_folder, data_root);
  configure_model_loading(dispatcher, model_dir, config.model.enabled);

  // 13. Hot-reload snapshot.
  if (config_path) {
    watch_config_file(dispatcher, config, *config_path, spec.installed_dictionaries,
                      user_dictionaries_folder(user_folder), input_log_file(user_folder));
  }

  // 14. Ready report.
  const CandidateStyle& style = dispatcher.style;
  const std::string page_keys{style.page_keys.previous, style.page_keys.next};
  base::log_info(kTarget, "岚舟 Windows Server 就绪",
                 {{"dict", base::path_to_utf8(first_dictionary)},
                  {"glossary", optional_path_text(spec.glossary)},
                  {"language", core::language_code(language)},
                  {"page_size", style.page_size},
                  {"page_keys", page_keys},
                  {"layout", platform::layout_mode_name(style.layout)},
                  {"theme", platform::theme_mode_name(style.theme)},
                  {"shuangpin", scheme_name(style.scheme)},
                  {"fuzzy", config.fuzzy.any()},
                  {"cloud", config.predict.enabled},
                  {"model", optional_path_text(model_dir)},
                  {"model_enabled", config.model.enabled},
                  {"sessions", dispatcher.sessions.size()}});

  // 15. The text-service component's log folder.
  prepare_component_log_folder(component_local_folder());

  // 16. The user-interface thread, its status-bar events going to the main channel; without
  // it the dispatcher keeps its no-op sinks and the server runs without windows.
  auto [main_tx, main_rx] = base::make_channel<MainMessage>();
  // Weak: a running signal watcher must not keep the loop from its normal end.
  process_shutdown().attach(main_tx.weak());
  auto ui = spawn_ui_thread(
      [events = main_tx](UiEvent event) { forward_ui_event(events, std::move(event)); });
  if (ui) {
    set_candidate_sink(dispatcher, std::make_unique<UiCandidateSink>(*ui));
    set_status_sink(dispatcher, std::make_unique<UiStatusSink>(*ui));
  } else {
    base::log_error(kTarget, "UI 线程启动失败，将不显示候选框 / 状态条",
                    {{"error", to_string(ui.error())}});
  }

  // 17. The pipe server keeps this thread until the server ends. Whoever finds the pipe open
  // finds the start-up's lines in the log, the ready report among them.
  logging.flush();
  auto served = serve_pipe(kPipeName, dispatcher, std::move(main_tx), std::move(main_rx));
  if (!served) {
    base::log_error(kTarget, "命名管道服务退出", {{"error", to_string(served.error())}});
    logging.exit_with(1);
  }
  // Both ends of the loop, the normal one and a request from outside, come here: what was
  // learned since the last periodic save would be lost with the process.
  dispatcher.engine.save_learning_data();
  logging.exit_with(0);
}

} // namespace kestrune::server
