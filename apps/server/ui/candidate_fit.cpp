#include "apps/server/ui/candidate_fit.h"

#include <algorithm>
#include <utility>

#include "apps/server/ui/candidate_layout.h"
#include "kestrune/base/text.h"

namespace kestrune::server {
namespace {

constexpr std::int32_t kGlossEms = 20;
constexpr std::string_view kCloudMark = "\u2601";

std::int32_t width_of(const TextMeasurer& measurer, const UiFont& font, std::string_view text) {
  return measurer.measure(font, text).width;
}

std::string valid_utf8(std::string_view text) {
  return base::is_valid_utf8(text) ? std::string(text) : base::decode_utf8_lossy(text);
}

// The byte offset of every code point of a valid text, and the text's size at the end.
std::vector<std::size_t> code_point_offsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  std::size_t pos = 0;
  while (pos < text.size()) {
    offsets.push_back(pos);
    base::next_code_point(text, pos);
  }
  offsets.push_back(text.size());
  return offsets;
}

std::int32_t gloss_width(const TextMeasurer& measurer, const UiFont& font,
                         const std::vector<GlossSegment>& gloss) {
  std::int32_t width = 0;
  for (const GlossSegment& segment : gloss) {
    width += width_of(measurer, font, segment.text);
  }
  return width;
}

struct Metrics {
  std::int32_t i;
  std::int32_t s;
  std::int32_t caret_room;
  std::int32_t cloud;

  Metrics(const UiStyle& style, const TextMeasurer& measurer)
      : i(style.inset), s(style.spacing), caret_room(3 * std::max(style.inset / 8, 1)),
        cloud(width_of(measurer, style.small_font, kCloudMark)) {}

  std::int32_t cloud_extra(const CandidateRow& row) const {
    return row.is_cloud ? s / 2 + cloud : 0;
  }
};

std::int32_t current_width(const CandidateModel& model, const TextMeasurer& measurer) {
  const auto layout = layout_candidate_panel(model, measurer);
  return layout ? layout->width : 0;
}

// The preedit line: the cloud sentence goes first, then the preedit itself.
void fit_preedit_line(CandidateModel& model, const TextMeasurer& measurer, const Metrics& m,
                      std::int32_t room) {
  if (model.preedit.empty()) {
    return;
  }
  const UiFont& font = model.style->small_font;
  const std::int32_t preedit = width_of(measurer, font, joined_preedit(model)) + m.caret_room;
  if (model.sentence) {
    const std::int32_t left = room - preedit - m.s - m.cloud - m.s / 2;
    std::string cut = left > 0 ? cut_with_ellipsis(measurer, font, *model.sentence, left) : "";
    if (cut.empty()) {
      model.sentence.reset();
    } else {
      model.sentence = std::move(cut);
    }
  }
  if (preedit > room) {
    model.preedit =
        cut_preedit(measurer, font, model.preedit, model.cursor, room - m.caret_room);
  }
}

void fit_vertical_rows(CandidateModel& model, const TextMeasurer& measurer, const Metrics& m,
                       std::int32_t room) {
  const UiStyle& style = *model.style;
  const RowColumns columns = measure_candidate_rows(measurer, style, model.rows);
  const std::int32_t gloss_room = room - m.s - columns.label_width - columns.text_width - m.s;
  const std::int32_t ellipsis = width_of(measurer, style.small_font, kEllipsis);
  for (CandidateRow& row : model.rows) {
    row.gloss = gloss_room >= ellipsis
                    ? cut_gloss(measurer, style.small_font, std::move(row.gloss), gloss_room)
                    : std::vector<GlossSegment>{};
  }
  if (gloss_room >= ellipsis) {
    return;
  }
  // No room for glosses at all: the texts themselves are too wide.
  const std::int32_t text_room = room - m.s - columns.label_width;
  for (CandidateRow& row : model.rows) {
    row.text = cut_with_ellipsis(measurer, style.text_font, row.text,
                                 std::max(text_room - m.cloud_extra(row), 0));
  }
}

void fit_horizontal_rows(CandidateModel& model, const TextMeasurer& measurer, const Metrics& m,
                         std::int32_t room) {
  if (model.rows.empty()) {
    return;
  }
  const UiStyle& style = *model.style;
  if (model.highlight < model.rows.size()) {
    CandidateRow& row = model.rows[model.highlight];
    row.gloss = cut_gloss(measurer, style.small_font, std::move(row.gloss),
                          std::max(room - 2 * (m.i / 2), 0));
  }
  // What is not candidate text: labels, gaps, cloud marks, the half insets and the page label.
  std::int64_t fixed = std::int64_t{m.s} * static_cast<std::int64_t>(model.rows.size() - 1) +
                       2 * (m.i / 2);
  std::vector<std::int32_t> widths;
  for (const CandidateRow& row : model.rows) {
    fixed += width_of(measurer, style.label_font, row.label) + m.s / 2 + m.cloud_extra(row);
    widths.push_back(width_of(measurer, style.text_font, row.text));
  }
  if (model.page_label) {
    fixed += m.s + width_of(measurer, style.label_font, *model.page_label);
  }
  const auto total_at = [&](std::int32_t cap) {
    std::int64_t total = fixed;
    for (const std::int32_t width : widths) {
      total += std::min(width, cap);
    }
    return total;
  };
  // The largest width every text may keep so that the row fits.
  std::int32_t low = 0;
  std::int32_t high = *std::max_element(widths.begin(), widths.end());
  if (total_at(high) <= room) {
    return;
  }
  while (low < high) {
    const std::int32_t middle = low + (high - low + 1) / 2;
    if (total_at(middle) <= room) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  for (std::size_t k = 0; k < model.rows.size(); ++k) {
    if (widths[k] > low) {
      model.rows[k].text = cut_with_ellipsis(measurer, style.text_font, model.rows[k].text, low);
    }
  }
}

// The longest beginning of `text` (the whole text too) that fits in `max_width` with an
// ellipsis after it; empty when not even the ellipsis fits.
std::string ended_with_ellipsis(const TextMeasurer& measurer, const UiFont& font,
                                std::string_view text, std::int32_t max_width) {
  if (width_of(measurer, font, kEllipsis) > max_width) {
    return {};
  }
  const std::string valid = valid_utf8(text);
  const std::vector<std::size_t> offsets = code_point_offsets(valid);
  const auto with_ellipsis = [&](std::size_t characters) {
    std::string cut(std::string_view(valid).substr(0, offsets[characters]));
    // The ellipsis follows the last word, not a space.
    while (!cut.empty() && cut.back() == ' ') {
      cut.pop_back();
    }
    return cut + std::string(kEllipsis);
  };
  // The most characters that fit with the ellipsis after them; none always does.
  std::size_t low = 0;
  std::size_t high = offsets.size() - 1;
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (width_of(measurer, font, with_ellipsis(middle)) <= max_width) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return with_ellipsis(low);
}

} // namespace

std::int32_t max_gloss_width(const UiStyle& style) {
  return kGlossEms * style.small_font.pixel_height;
}

std::string cut_with_ellipsis(const TextMeasurer& measurer, const UiFont& font,
                              std::string_view text, std::int32_t max_width) {
  const std::string valid = valid_utf8(text);
  if (width_of(measurer, font, valid) <= max_width) {
    return valid;
  }
  return ended_with_ellipsis(measurer, font, valid, max_width);
}

std::vector<GlossSegment> cut_gloss(const TextMeasurer& measurer, const UiFont& font,
                                    std::vector<GlossSegment> gloss, std::int32_t max_width) {
  if (gloss_width(measurer, font, gloss) <= max_width) {
    return gloss;
  }
  std::vector<GlossSegment> kept;
  std::int32_t used = 0;
  for (GlossSegment& segment : gloss) {
    const std::int32_t width = width_of(measurer, font, segment.text);
    if (used + width <= max_width) {
      used += width;
      kept.push_back(std::move(segment));
      continue;
    }
    // This piece crosses the edge; when not even its ellipsis fits, the piece before it is cut
    // instead (and ends with the ellipsis even if it would fit whole).
    kept.push_back(std::move(segment));
    while (!kept.empty()) {
      GlossSegment& last = kept.back();
      std::string cut = ended_with_ellipsis(measurer, font, last.text, max_width - used);
      if (!cut.empty()) {
        last.text = std::move(cut);
        break;
      }
      kept.pop_back();
      if (!kept.empty()) {
        used -= width_of(measurer, font, kept.back().text);
      }
    }
    break;
  }
  return kept;
}

std::vector<core::PreeditSegment> cut_preedit(const TextMeasurer& measurer, const UiFont& font,
                                              const std::vector<core::PreeditSegment>& preedit,
                                              std::uint64_t& cursor, std::int32_t max_width) {
  // The characters with the kind of the piece each belongs to.
  struct Character {
    std::string text;
    core::SegmentKind kind;
    std::int32_t width;
  };
  std::vector<Character> characters;
  std::string joined;
  for (const core::PreeditSegment& segment : preedit) {
    const std::string text = valid_utf8(segment.text);
    const std::vector<std::size_t> offsets = code_point_offsets(text);
    for (std::size_t k = 0; k + 1 < offsets.size(); ++k) {
      std::string one = text.substr(offsets[k], offsets[k + 1] - offsets[k]);
      const std::int32_t width = width_of(measurer, font, one);
      characters.push_back({std::move(one), segment.kind, width});
    }
    joined += text;
  }
  if (width_of(measurer, font, joined) <= max_width) {
    return preedit;
  }
  const std::size_t count = characters.size();
  const std::size_t caret = std::min<std::uint64_t>(cursor, count);
  const std::int32_t ellipsis = width_of(measurer, font, kEllipsis);

  // [first, last) is kept. Room for an ellipsis at each end is set aside; the characters
  // before the caret may take three quarters of what is left, those after it the rest, and
  // whatever one side leaves goes to the other.
  const auto shown = [&](std::size_t first, std::size_t last) {
    std::vector<core::PreeditSegment> cut;
    const auto add = [&](std::string text, core::SegmentKind kind) {
      if (!cut.empty() && cut.back().kind == kind) {
        cut.back().text += text;
      } else {
        cut.push_back({std::move(text), kind});
      }
    };
    if (first > 0) {
      add(std::string(kEllipsis), core::SegmentKind::Rest);
    }
    for (std::size_t k = first; k < last; ++k) {
      add(characters[k].text, characters[k].kind);
    }
    if (last < count) {
      add(std::string(kEllipsis), core::SegmentKind::Rest);
    }
    return cut;
  };
  const std::int32_t room = std::max(max_width - 2 * ellipsis, 0);
  std::size_t first = caret;
  std::size_t last = caret;
  std::int32_t used = 0;
  const auto grow_left = [&](std::int32_t limit) {
    while (first > 0 && used + characters[first - 1].width <= limit) {
      used += characters[--first].width;
    }
  };
  const auto grow_right = [&](std::int32_t limit) {
    while (last < count && used + characters[last].width <= limit) {
      used += characters[last++].width;
    }
  };
  grow_left(room - room / 4);
  grow_right(room);
  grow_left(room);
  // Characters measured one by one may sum to less than the text they make: take away from the
  // side farther from the caret until the whole fits.
  std::vector<core::PreeditSegment> cut = shown(first, last);
  const auto joined_width = [&](const std::vector<core::PreeditSegment>& segments) {
    std::string text;
    for (const core::PreeditSegment& segment : segments) {
      text += segment.text;
    }
    return width_of(measurer, font, text);
  };
  while (joined_width(cut) > max_width && first < last) {
    if (caret - first > last - caret) {
      ++first;
    } else {
      --last;
    }
    cut = shown(first, last);
  }
  cursor = (first > 0 ? 1 : 0) + (caret - first);
  return cut;
}

CandidateModel fit_candidate_model(CandidateModel model, const TextMeasurer& measurer,
                                   std::optional<std::int32_t> max_width) {
  if (!model.style) {
    return model;
  }
  const UiStyle& style = *model.style;
  const std::int32_t longest_gloss = max_gloss_width(style);
  for (CandidateRow& row : model.rows) {
    row.gloss = cut_gloss(measurer, style.small_font, std::move(row.gloss), longest_gloss);
  }
  if (!max_width || current_width(model, measurer) <= *max_width) {
    return model;
  }
  const Metrics m(style, measurer);
  // The room inside the panel's insets.
  const std::int32_t room = std::max(*max_width - 2 * m.i, 0);
  fit_preedit_line(model, measurer, m, room);
  if (model.notice) {
    model.notice = cut_with_ellipsis(measurer, style.small_font, *model.notice, room);
  }
  if (model.layout == platform::LayoutMode::Vertical) {
    fit_vertical_rows(model, measurer, m, room);
  } else {
    fit_horizontal_rows(model, measurer, m, room);
  }
  return model;
}

} // namespace kestrune::server
