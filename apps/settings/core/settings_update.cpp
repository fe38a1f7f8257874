// Settings::update: each message writes one key, runs one side action or changes the state.
#include "apps/settings/core/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "apps/settings/core/choices.h"
#include "apps/settings/core/connection_test_task.h"
#include "apps/settings/core/dictionary_files.h"
#include "apps/settings/core/internal/overloaded.h"
#include "apps/settings/core/project_pages.h"
#include "kestrune/base/file_io.h"
#include "kestrune/base/path.h"
#include "kestrune/platform/apps_config.h"

namespace kestrune::settings {
namespace {

namespace fs = std::filesystem;

// Merges the lambdas into one callable for std::visit. Without a catch-all lambda in the set, a
// message type that has no handler is a compile error.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Rounded half away from zero; NaN gives 0 and values beyond the range saturate.
std::int64_t rounded_integer(double value) {
  // NaN fails both range comparisons below, so without this check it would reach the cast, whose
  // result is undefined for it.
  if (std::isnan(value)) {
    return 0;
  }
  const double rounded = std::round(value);
  // 2^63 is exact as a double; everything from it up does not fit.
  if (rounded >= 9223372036854775808.0) {
    return std::numeric_limits<std::int64_t>::max();
  }
  // Strictly less, because -2^63 itself is exact as a double and fits the integer type.
  if (rounded < -9223372036854775808.0) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(rounded);
}

std::string path_text(const fs::path& path) {
  return base::path_to_utf8(path);
}

// A failed start becomes a line on context.errors. During Settings::update that is a NoticeLines,
// so the failure also shows up as the page's notice.
void open_with(UpdateContext& context, Opener opener, const std::string& argument) {
  if (auto started = context.processes.open(opener, argument); !started) {
    context.errors.line("打开 " + argument + " 失败: " + started.error());
  }
}

// Adds at the end and keeps the existing order; a name already listed leaves the list as it is.
void append_unique(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) {
    list.push_back(name);
  }
}

// Erases every occurrence, so a name listed twice does not stay in effect after being switched
// off.
void remove_all(std::vector<std::string>& list, const std::string& name) {
  std::erase(list, name);
}

// Passes each line on to standard error and keeps the last one for the page.
class NoticeLines final : public ErrorLines {
public:
  // Holds references only, so both the outer error sink and the notice string must outlive this
  // object.
  NoticeLines(ErrorLines& errors, std::string& notice) : errors_(errors), notice_(notice) {}
  void line(std::string_view text) override {
    errors_.line(text);
    // Assignment, not appending: when one message reports two lines, both go to the outer sink but
    // the notice keeps the second.
    notice_ = text;
  }

private:
  ErrorLines& errors_;
  std::string& notice_;
};

} // namespace

// Clears the old notice, wraps the error sink so that new errors become the notice, then runs the
// one handler that matches the message. Handlers that save settings go through the save functions
// rather than assigning to config here.
void Settings::update(SettingsMessage message, UpdateContext& outer) {
  // A test's result arrives by itself, and leaves what the user did last as it is.
  if (!std::holds_alternative<message::ConnectionTested>(message)) {
    notice.clear();
  }
  // Declared before the context that refers to it and local to this call, so neither may be
  // captured by a task that runs on after update returns.
  NoticeLines lines(outer.errors, notice);
  UpdateContext context{outer.processes, outer.file_dialog, outer.tasks, lines};
  // A choice message: the value of the selected row, or nothing at all.
  auto choose = [&](const auto& table, std::optional<std::size_t> index, std::string_view section,
                    std::string_view key) {
    // With no matching row, such as a cleared combo box, nothing is written and the stored setting
    // stays.
    if (const auto choice = choice_at(table, index)) {
      // Tables come in two shapes: rows with a `value` member, and plain lists whose entries are
      // the values themselves.
      if constexpr (requires { choice->value; }) {
        save_choice(context, section, key, choice->value);
      } else {
        save_choice(context, section, key, *choice);
      }
    }
  };
  std::visit(
      Overloaded{
          [&](const message::SelectPage& m) {
            // An empty selection in the navigation pane keeps the current page.
            if (m.page) {
              page = *m.page;
            }
          },
          [&](const message::LearningLanguage& m) {
            choose(kLearningLanguageChoices, m.index, "general", "learning_language");
          },
          [&](const message::PageSize& m) {
            if (m.value) {
              // Rounding comes before clamping: 2.5 is saved as 3, 0 as 1 and 42 as 9. An emptied
              // box delivers NaN, which rounds to 0 and is saved as 1.
              save_integer(context, "general", "page_size",
                           std::clamp<std::int64_t>(rounded_integer(*m.value), 1, 9));
            }
          },
          [&](const message::Shuangpin& m) {
            choose(kShuangpinChoices, m.index, "general", "shuangpin");
          },
          [&](const message::EnglishCandidates& m) {
            save_bool(context, "general", "english_candidates", m.on);
          },
          [&](const message::FullWidthPunctuation& m) {
            save_bool(context, "general", "full_width_punctuation", m.on);
          },
          [&](const message::EnglishFullWidthPunctuation& m) {
            save_bool(context, "general", "english_full_width_punctuation", m.on);
          },
          [&](const message::EnglishCandidatesOff& m) {
            // The whole list is replaced either way: on writes the platform's defaults, off writes
            // an empty list, and entries stored before are not merged in.
            const std::vector<std::string> list =
                m.on ? platform::default_english_candidates_off() : std::vector<std::string>{};
            save_list(context, "apps", "english_candidates_off", list);
          },
          [&](const message::Theme& m) { choose(kThemeValues, m.index, "general", "theme"); },
          [&](const message::Layout& m) { choose(kLayoutValues, m.index, "general", "layout"); },
          [&](const message::Preedit& m) { choose(kPreeditValues, m.index, "general", "preedit"); },
          [&](const message::StatusBar& m) { save_bool(context, "status_bar", "enabled", m.on); },
          [&](const message::LocalModel& m) { save_bool(context, "model", "enabled", m.on); },
          [&](const message::CloudPredict& m) { save_bool(context, "predict", "enabled", m.on); },
          [&](const message::ApiKey& m) { save_api_key(context, m.text); },
          [&](const message::Model& m) { save_text(context, "predict", "model", m.text); },
          [&](const message::BaseUrl& m) { save_text(context, "predict", "base_url", m.text); },
          [&](const message::Slots& m) {
            if (m.value) {
              // Zero is allowed here, unlike for the page size, so an emptied box (NaN) is saved
              // as 0.
              save_integer(context, "predict", "slots",
                           std::clamp<std::int64_t>(rounded_integer(*m.value), 0, 9));
            }
          },
          [&](const message::Sentence& m) { save_bool(context, "predict", "sentence", m.on); },
          [&](const message::TestConnection&) {
            // A second click during a test is ignored, so no second task is started while one is
            // running. The `connection_test::` qualifier still finds the namespace although the
            // member has the same name, because lookup before `::` skips variables.
            if (std::holds_alternative<connection_test::Running>(connection_test)) {
              return;
            }
            connection_test = connection_test::Running{};
            // The predict settings are copied into the task, so it tests the values as they were
            // at the click and does not touch this Settings object. Its outcome comes back as a
            // ConnectionTested message, whose handler replaces Running.
            context.tasks.spawn([predict = config.predict](const CancelCheck& cancelled) {
              return SettingsMessage{
                  message::ConnectionTested{connection_test_task(predict, cancelled)}};
            });
          },
          [&](const message::ConnectionTested& m) {
            if (m.result) {
              connection_test = connection_test::Succeeded{*m.result};
            } else {
              connection_test = connection_test::Failed{m.result.error()};
            }
          },
          [&](const message::PageKeys& m) {
            choose(kPageKeyChoices, m.index, "general", "page_keys");
          },
          [&](const message::ExpressionKey& m) {
            choose(kPrefixLetterChoices, m.index, "shortcut", "expression");
          },
          [&](const message::QuestionKey& m) {
            choose(kPrefixLetterChoices, m.index, "shortcut", "question");
          },
          [&](const message::TranslationKeys& m) {
            choose(kModifierChoices, m.index, "shortcut", "translation");
          },
          [&](const message::TranslationSecondKeys& m) {
            choose(kModifierChoices, m.index, "shortcut", "translation_second");
          },
          [&](const message::DeleteCandidateKeys& m) {
            choose(kModifierChoices, m.index, "shortcut", "delete_candidate");
          },
          [&](const message::TranslateSelectionKeys& m) {
            // Only the modifiers change; the letter stays the stored chord's.
            if (const auto choice = choice_at(kModifierChoices, m.index)) {
              // Rebuilds the chord from the chosen modifiers and the stored key: a choice value of
              // "ctrl+shift" with the key "t" would give "ctrl+shift+t".
              std::string chord(choice->value);
              chord += '+';
              chord += config.shortcut.translate_selection.key;
              save_text(context, "shortcut", "translate_selection", std::move(chord));
            }
          },
          [&](const message::FuzzyRule& m) { save_bool(context, "fuzzy", m.key, m.on); },
          [&](const message::DomainDictionary& m) {
            // Edits a copy and saves the complete list. This list names the dictionaries that are
            // on, so switching on adds a name.
            std::vector<std::string> domains = config.dictionaries.domains;
            if (m.on) {
              append_unique(domains, m.name);
            } else {
              remove_all(domains, m.name);
            }
            save_list(context, "dictionaries", "domains", domains);
          },
          [&](const message::ImportedDictionary& m) {
            // The reverse of the domain list: this one names the dictionaries that are off, so
            // switching on removes the name and switching off adds it.
            std::vector<std::string> disabled = config.dictionaries.disabled;
            if (m.on) {
              remove_all(disabled, m.name);
            } else {
              append_unique(disabled, m.name);
            }
            save_list(context, "dictionaries", "disabled", disabled);
          },
          [&](const message::RemoveDictionary& m) {
            remove_imported_dictionary(*this, context, m.name);
            // Runs whatever the outcome of the removal, so the state is read again even after a
            // partial change.
            reload();
          },
          [&](const message::ImportDictionary&) {
            import_dictionary(*this, context);
            reload();
          },
          [&](const message::VerboseLog& m) {
            // The switch knows two levels only, so any other stored level is overwritten by the
            // first toggle.
            save_choice(context, "general", "log_level", m.on ? "debug" : "info");
          },
          [&](const message::InputLog& m) { save_bool(context, "general", "input_log", m.on); },
          [&](const message::OpenConfigFile&) {
            open_with(context, Opener::Notepad, path_text(config_path));
          },
          [&](const message::OpenDataFolder&) {
            // Without a data folder the click does nothing and reports nothing.
            if (const auto folder = data_folder()) {
              open_with(context, Opener::Explorer, path_text(*folder));
            }
          },
          [&](const message::OpenLogFolder&) {
            if (const auto folder = data_folder()) {
              const fs::path logs = *folder / "logs";
              std::error_code ignored; // explorer is started all the same
              // Creates the folder first, since it may not exist before any log has been written.
              fs::create_directories(logs, ignored);
              open_with(context, Opener::Explorer, path_text(logs));
            }
          },
          [&](const message::ClearInputLog&) {
            const auto folder = data_folder();
            if (!folder) {
              return;
            }
            std::error_code error;
            fs::remove(*folder / "input-log.jsonl", error);
            // A file that is already gone counts as cleared; only other errors are reported.
            if (error && !base::is_not_found(error)) {
              context.errors.line("清空输入日志失败: " + error.message());
            }
          },
          [&](const message::OpenWebsite&) {
            // Explorer hands a web address to the default browser, so the opener used for folders
            // serves here too.
            open_with(context, Opener::Explorer, std::string(kWebsiteAddress));
          },
          [&](const message::OpenRepository&) {
            open_with(context, Opener::Explorer, std::string(kRepositoryAddress));
          },
      },
      message);
}

} // namespace kestrune::settings
