/*
 * Turns a frame into the model that layout and painting read, and cuts the preedit at the caret
 * for them. set_candidate_model overwrites each frame-driven field in place and leaves the style
 * alone, so one model can serve frame after frame. It builds its rows through
 * format_gloss_segments, which flattens a candidate's reading and senses into a single run of
 * styled pieces. The preedit helpers work on the stored segments and change nothing.
 */
#include "apps/server/ui/candidate_model.h"

#include <string_view>
#include <utility>

#include "kestrune/base/text.h"
#include "kestrune/core/candidate/furigana.h"
#include "kestrune/core/candidate/part_of_speech.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kSenseSeparator = " \u00B7 ";

} // namespace

CandidateModel initial_candidate_model(std::shared_ptr<const UiStyle> style) {
  CandidateModel model;
  model.style = std::move(style);
  return model;
}

void set_candidate_model(CandidateModel& model, const Frame& frame) {
  model.layout = frame.layout;
  model.theme = frame.theme;
  model.preedit = frame.preedit;
  model.cursor = frame.cursor;
  model.rows.clear();
  model.rows.reserve(frame.candidates.items.size());
  for (std::size_t i = 0; i < frame.candidates.items.size(); ++i) {
    model.rows.push_back(format_gloss_segments(i, frame.candidates.items[i]));
  }
  model.highlight = frame.highlight;
  model.page_label.reset();
  // The frame's page counts from 0, so page 1 of 5 reads "2/5". The reset above matters because a
  // single page would otherwise keep the previous frame's label.
  if (frame.page_count >= 2) {
    model.page_label = std::to_string(frame.page + 1) + "/" + std::to_string(frame.page_count);
  }
  model.sentence = frame.sentence;
  model.notice = frame.notice;
}

CandidateRow format_gloss_segments(std::size_t index, const core::CandidateItem& item) {
  CandidateRow row{.label = std::to_string(index + 1),
                   .text = item.text,
                   .gloss = {},
                   .is_cloud = item.kind == core::CandidateKind::Cloud};
  std::vector<GlossSegment>& gloss = row.gloss;
  if (item.reading) {
    gloss.push_back({*item.reading, GlossStyle::Normal});
  }
  // Without a translation the gloss holds the reading alone, or stays empty.
  if (!item.translation) {
    return row;
  }
  bool first_sense = true;
  for (const core::Sense& sense : item.translation->senses) {
    // The separator also follows a reading.
    if (!first_sense || !gloss.empty()) {
      gloss.push_back({std::string(kSenseSeparator), GlossStyle::Dim});
    }
    first_sense = false;
    if (sense.part_of_speech) {
      gloss.push_back(
          {std::string(core::part_of_speech_label(*sense.part_of_speech)) + " ", GlossStyle::Dim});
    }
    // The sense's text takes the accent when fresh, while its part of speech and bracketed
    // readings stay dim.
    const GlossStyle text_style = sense.fresh ? GlossStyle::Accent : GlossStyle::Normal;
    for (core::FuriganaRun& run : core::align_furigana(sense)) {
      gloss.push_back({std::move(run.text), text_style});
      if (run.reading) {
        gloss.push_back({"(" + *run.reading + ")", GlossStyle::Dim});
      }
    }
  }
  return row;
}

std::string joined_preedit(const CandidateModel& model) {
  std::string joined;
  for (const core::PreeditSegment& segment : model.preedit) {
    joined += segment.text;
  }
  return joined;
}

std::string preedit_before_cursor(const CandidateModel& model) {
  std::string joined = joined_preedit(model);
  // Counting and slicing both need well-formed text, so broken bytes are replaced before either
  // runs.
  if (!base::is_valid_utf8(joined)) {
    joined = base::decode_utf8_lossy(joined);
  }
  // Counted in characters, and never past the end: a cursor from a stale frame must not cut
  // inside a character or read beyond the text.
  const std::size_t length = base::count_code_points(joined);
  // Compared before the cast, so a 64-bit cursor can't be narrowed to a wrong small value: with 5
  // characters, cursor 9 gives 5.
  const std::size_t cursor =
      model.cursor < length ? static_cast<std::size_t>(model.cursor) : length;
  return std::string(base::slice_code_points(joined, 0, cursor));
}

} // namespace kestrune::server
