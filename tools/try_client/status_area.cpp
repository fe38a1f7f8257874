/*
 * Renders a ClientView as lines for a terminal, and a Frame as one uncoloured transcript line.
 * Widths come from display_columns, which counts terminal columns, not bytes or code points; the
 * two cutting functions and Line build on that measure. status_lines fills one Line after another,
 * and each stops taking text when its columns are used up, while transcript_line has no width
 * limit. Nothing is printed here and no state outlives a call.
 */
#include "tools/try_client/status_area.h"

#include <algorithm>
#include <utility>

#include "kestrune/base/text.h"
#include "kestrune/core/candidate/part_of_speech.h"

namespace kestrune::try_client {
namespace {

constexpr std::string_view kReverse = "\x1b[7m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kPlain = "\x1b[0m";
constexpr std::string_view kEllipsis = "\u2026";

std::string valid_utf8(std::string_view text) {
  return base::is_valid_utf8(text) ? std::string(text) : base::decode_utf8_lossy(text);
}

// The zero-width test must come first: the skin-tone modifiers U+1F3FB to U+1F3FF also lie in the
// wide range U+1F300 to U+1F64F. After another character they add nothing; alone they take two
// columns.
std::size_t columns_of(char32_t c, bool follows_another) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
      (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x200B && c <= 0x200F) ||
      (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE01EF) ||
      (follows_another && c >= 0x1F3FB && c <= 0x1F3FF) || c < 0x20) {
    return 0;
  }
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F900 && c <= 0x1F9FF) ||
      (c >= 0x1FA70 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

// A status line under construction: plain text with colour codes that take no columns.
class Line {
public:
  explicit Line(std::size_t columns) : room_(columns) {}

  // Adds as much of `text` as fits; false once the line is full.
  bool add(std::string_view text, std::string_view colour = {}) {
    if (full_) {
      return false;
    }
    const std::size_t width = display_columns(text);
    std::string piece;
    if (used_ + width <= room_) {
      piece = valid_utf8(text);
      used_ += width;
    } else {
      // A cut piece closes the line, even when a wide character that did not fit leaves a column
      // unused. With no column left the piece is empty, without an ellipsis.
      piece = cut_to_columns(text, room_ - used_);
      used_ = room_;
      full_ = true;
    }
    // Colour codes go in after measuring, so they never count against room_, and kPlain follows
    // the piece so that the colour does not run on when the text was cut.
    if (!colour.empty() && !piece.empty()) {
      text_ += std::string(colour) + piece + std::string(kPlain);
    } else {
      text_ += piece;
    }
    return !full_;
  }
  std::string take() { return std::move(text_); }

private:
  std::size_t room_;
  std::size_t used_ = 0;
  bool full_ = false;
  std::string text_;
};

std::string joined_preedit(const server::Frame& frame) {
  std::string preedit;
  for (const core::PreeditSegment& segment : frame.preedit) {
    preedit += segment.text;
  }
  return valid_utf8(preedit);
}

// The preedit with a bar at the caret.
std::string preedit_with_caret(const server::Frame& frame) {
  const std::string preedit = joined_preedit(frame);
  const std::size_t length = base::count_code_points(preedit);
  // The cursor counts code points; one past the end is drawn at the end.
  const std::size_t cursor = frame.cursor < length ? static_cast<std::size_t>(frame.cursor) : length;
  return std::string(base::slice_code_points(preedit, 0, cursor)) + "|" +
         std::string(base::slice_code_points(preedit, cursor, length));
}

std::string page_text(const server::Frame& frame) {
  if (frame.page_count < 2) {
    return {};
  }
  // The page counts from 0: page 0 of 3 reads 1/3.
  return std::to_string(frame.page + 1) + "/" + std::to_string(frame.page_count);
}

// The document's last line, a line break shown as ⏎.
std::string document_text(std::string_view document) {
  std::string shown;
  // Bytes can be compared singly because neither character occurs inside a longer UTF-8 sequence.
  // A tab would be measured as 0 columns yet move the terminal's cursor, hence the space.
  for (const char c : document) {
    if (c == '\n') {
      shown += "\u23CE";
    } else if (c == '\t') {
      shown += ' ';
    } else {
      shown += c;
    }
  }
  return shown;
}

} // namespace

// Measures the repaired text, the form that the cutting functions and Line put out, so width and
// output agree on invalid input.
std::size_t display_columns(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::size_t columns = 0;
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const bool follows = pos > 0;
    columns += columns_of(base::next_code_point(valid, pos), follows);
  }
  return columns;
}

std::string cut_to_columns(std::string_view text, std::size_t columns) {
  const std::string valid = valid_utf8(text);
  if (display_columns(valid) <= columns) {
    return valid;
  }
  if (columns == 0) {
    return {};
  }
  std::string cut;
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const std::size_t start = pos;
    const char32_t c = base::next_code_point(valid, pos);
    const std::size_t width = columns_of(c, start > 0);
    // The 1 keeps a column for the ellipsis. In 5 columns 中文字 (6 wide) becomes 中文…; in 4 it
    // becomes 中…, only 3 wide, since a wide character is not split.
    if (used + width + 1 > columns) {
      break;
    }
    used += width;
    cut.append(valid, start, pos - start);
  }
  return cut + std::string(kEllipsis);
}

std::string tail_to_columns(std::string_view text, std::size_t columns) {
  const std::string valid = valid_utf8(text);
  if (display_columns(valid) <= columns) {
    return valid;
  }
  if (columns == 0) {
    return {};
  }
  // Code points from the end, while they fit beside the ellipsis.
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < valid.size(); base::next_code_point(valid, pos)) {
    starts.push_back(pos);
  }
  // Starts at 1 for the ellipsis. In 5 columns 中文字 counts 3, then 5, and 中 would make 7, so the
  // result is …文字. If nothing fits, first stays at the end and only the ellipsis remains.
  std::size_t used = 1;
  std::size_t first = valid.size();
  for (std::size_t k = starts.size(); k-- > 0;) {
    std::size_t pos = starts[k];
    const std::size_t width = columns_of(base::next_code_point(valid, pos), k > 0);
    if (used + width > columns) {
      break;
    }
    used += width;
    first = starts[k];
  }
  return std::string(kEllipsis) + valid.substr(first);
}

std::string gloss_of(const core::CandidateItem& item) {
  std::string gloss;
  if (item.reading) {
    gloss = *item.reading;
  }
  if (item.translation) {
    for (const core::Sense& sense : item.translation->senses) {
      // Testing the text so far, not the index, puts the separator after the item's reading too
      // and leaves none in front when there is no reading.
      if (!gloss.empty()) {
        gloss += " · ";
      }
      if (sense.part_of_speech) {
        gloss += std::string(core::part_of_speech_label(*sense.part_of_speech)) + " ";
      }
      gloss += sense.text;
      if (sense.reading) {
        gloss += "(" + *sense.reading + ")";
      }
    }
  }
  return valid_utf8(gloss);
}

std::vector<std::string> status_lines(const ClientView& view, std::size_t columns) {
  const server::Frame& frame = view.frame;
  // At least 12 columns, so room - 6 below cannot wrap around; a narrower width gets lines laid
  // out for 12.
  const std::size_t room = std::max<std::size_t>(columns, 12);
  std::vector<std::string> lines;
  const auto labelled = [&](std::string_view label) {
    Line line(room);
    line.add(label, kDim);
    line.add(" ");
    return line;
  };

  {
    Line line = labelled("文字");
    // Keeps the end of the document. The 6 is the label's four columns, its space and one spare:
    // 80 columns leave 74.
    line.add(tail_to_columns(document_text(view.document), room > 6 ? room - 6 : 0));
    lines.push_back(line.take());
  }
  {
    std::string mode = view.english ? "英文" : "中文";
    if (view.caps) {
      mode += " 大写";
    }
    Line line = labelled(mode);
    if (!frame.preedit.empty()) {
      line.add(preedit_with_caret(frame));
    }
    lines.push_back(line.take());
  }
  const auto& items = frame.candidates.items;
  {
    Line line = labelled("候选");
    const std::string page = page_text(frame);
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string item = std::to_string(k + 1) + "." + valid_utf8(items[k].text);
      if (k > 0 && !line.add(" ")) {
        break;
      }
      // add returns false for an item it had to cut, so later items are not tried. A highlight
      // past the list marks none.
      if (!line.add(item, k == frame.highlight ? kReverse : std::string_view{})) {
        break;
      }
    }
    if (!page.empty()) {
      // add ignores both once the line is full, so the page number appears only when the
      // candidates leave room.
      line.add("  ");
      line.add(page, kDim);
    }
    lines.push_back(line.take());
  }
  if (view.all_glosses) {
    for (std::size_t k = 0; k < items.size(); ++k) {
      Line line(room);
      // Both prefixes are four columns wide, which keeps the numbers aligned.
      line.add(k == frame.highlight ? "   >" : "    ", kDim);
      line.add(std::to_string(k + 1) + "." + valid_utf8(items[k].text) + "  ");
      line.add(gloss_of(items[k]));
      lines.push_back(line.take());
    }
  } else {
    Line line = labelled("释义");
    // With no candidates the label still makes a line, so this branch gives one line whatever the
    // frame holds.
    if (frame.highlight < items.size()) {
      line.add(gloss_of(items[frame.highlight]));
    }
    lines.push_back(line.take());
  }
  if (frame.sentence) {
    Line line = labelled("整句");
    line.add("\u2601 " + *frame.sentence);
    lines.push_back(line.take());
  }
  if (frame.notice) {
    Line line = labelled("提示");
    line.add(*frame.notice);
    lines.push_back(line.take());
  }
  {
    Line line(room);
    line.add(view.event, kDim);
    lines.push_back(line.take());
  }
  return lines;
}

// The preedit appears without its caret. Only the highlighted candidate gets its gloss unless
// all_glosses is set, and an empty gloss leaves out its brackets.
std::string transcript_line(const server::Frame& frame, bool all_glosses) {
  std::string line = "[" + joined_preedit(frame) + "]";
  const auto& items = frame.candidates.items;
  for (std::size_t k = 0; k < items.size(); ++k) {
    line += k == frame.highlight ? "  >" : "   ";
    line += std::to_string(k + 1) + "." + valid_utf8(items[k].text);
    if (all_glosses || k == frame.highlight) {
      if (const std::string gloss = gloss_of(items[k]); !gloss.empty()) {
        line += " (" + gloss + ")";
      }
    }
  }
  if (const std::string page = page_text(frame); !page.empty()) {
    line += "   " + page;
  }
  if (frame.sentence) {
    line += "   \u2601 " + *frame.sentence;
  }
  if (frame.notice) {
    line += "   (" + *frame.notice + ")";
  }
  return line;
}

} // namespace kestrune::try_client
