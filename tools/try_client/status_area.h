// What the terminal client shows of the server's state. On a terminal: one status area of a
// few lines, redrawn in place after every key (the text typed so far, the mode, the
// composition with its caret, the page of candidates with the highlighted one in reverse
// video, the highlighted candidate's glosses or every candidate's, the cloud's sentence, the
// notice, what the last key did). Elsewhere (a pipe, a file): one transcript line per frame.
//
//   std::vector<std::string> lines = status_lines(view, terminal_columns);
//   std::string line = transcript_line(frame, /*all_glosses=*/false);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "apps/server/ipc/frame.h"
#include "kestrune/core/candidate/candidate_item.h"

namespace kestrune::try_client {

struct ClientView {
  std::string document; // what was committed or passed through, as the application has it
  bool english = false; // English mode
  bool caps = false;    // the client's Caps Lock
  bool all_glosses = false;
  server::Frame frame;
  std::string event; // what the last key did ("提交: 你好"), or empty
};

// The status area, each line at most `columns` terminal columns wide (colour codes aside).
std::vector<std::string> status_lines(const ClientView& view, std::size_t columns);

// A transcript line: "[ni'hao]  >1.你好 (hello; hi)   2.拟好   1/3", glosses of the highlighted
// candidate only unless `all_glosses`.
std::string transcript_line(const server::Frame& frame, bool all_glosses);

// The reading and senses of a candidate in one line: "hello; hi · v. greet".
std::string gloss_of(const core::CandidateItem& item);

// The terminal columns a text takes: two for wide characters (Han, kana, Hangul, full-width
// forms, emoji), none for combining marks, joiners and variation selectors, one for the rest.
std::size_t display_columns(std::string_view text);

// The beginning of `text` that fits in `columns`, with "…" at the end when it was cut.
std::string cut_to_columns(std::string_view text, std::size_t columns);

// The end of `text` that fits in `columns`, with "…" at the start when it was cut.
std::string tail_to_columns(std::string_view text, std::size_t columns);

} // namespace kestrune::try_client
