// What one key does: close or answer a translation of selected text, ask the client for the
// selection, run a candidate shortcut (a digit with modifiers), pass through, edit the
// composition, move the highlight, turn the page, select a candidate or commit text. The
// result is a KeyStep; the dispatcher then refreshes the view and builds the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/server_message.h"
#include "apps/server/ipc/session_id.h"

namespace kestrune::server {

struct Dispatcher;

// The key was used; the query runs again. `commit` is text for the application. With
// `keep_page` the highlight stays where it was (on the list the query gives), as after a
// key that changes no letter; otherwise it goes back to the first candidate.
struct KeyHandled {
  std::optional<std::string> commit;
  bool keep_page = false;
  friend bool operator==(const KeyHandled&, const KeyHandled&) = default;
};
// Navigation, or a shortcut that found nothing: the view is rebuilt without a new query.
struct KeyNavigated {
  friend bool operator==(const KeyNavigated&, const KeyNavigated&) = default;
};
// The application gets the key.
struct KeyPassthrough {
  friend bool operator==(const KeyPassthrough&, const KeyPassthrough&) = default;
};
using KeyStep = std::variant<KeyHandled, KeyNavigated, KeyPassthrough>;

// Joins text committed first with the step of the same key; a passthrough key's character
// then travels inside the commit text.
KeyStep combine_key_steps(std::optional<std::string> first, KeyStep second, char32_t c);

KeyStep handle_key_event(Dispatcher& dispatcher, const KeyEvent& event);

// After a KeyHandled step: the highlight as the step says, no cloud sentence, and the query run
// again for the composition.
void refresh_after_handled_key(Dispatcher& dispatcher, const KeyHandled& handled);

// `digit` 1-9 on the current page; `sense` 0 (first translation) or 1 (second).
KeyStep commit_candidate_translation(Dispatcher& dispatcher, std::uint32_t digit,
                                     std::uint32_t sense);
KeyStep commit_highlighted_candidate(Dispatcher& dispatcher);
KeyStep resolve_pending_question_mark(Dispatcher& dispatcher, bool english_input);
void turn_page(Dispatcher& dispatcher, std::int64_t step);

// The selection-translation step of a Key request, run before handle_key_event: the reply
// when a shown translation or the translate-selection chord answers the key, none when the
// key goes on to handle_key_event.
std::optional<ServerMessage>
selection_translation_key_step(Dispatcher& dispatcher, SessionId session, const KeyEvent& event);
// The Selection request: always answered with an empty, consumed KeyResult.
ServerMessage handle_selection_request(Dispatcher& dispatcher, const request::Selection& selection);

} // namespace kestrune::server
