// How much of the candidate model the panel shows. A gloss longer than a row should hold, and
// anything that would make the panel wider than the screen it is on, is cut with an ellipsis
// before the panel is measured and painted, so that the window keeps a steady width while
// typing and never runs off its monitor's work area:
//
//   CandidateModel shown = fit_candidate_model(model, measurer, work_width - 2 * margin);
//   auto layout = layout_candidate_panel(shown, measurer);
//   paint_candidates(shown, *layout, canvas, measurer);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/server/ui/candidate_model.h"
#include "apps/server/ui/text_measurer.h"
#include "apps/server/ui/ui_style.h"

namespace kestrune::server {

inline constexpr std::string_view kEllipsis = "\u2026";

// The widest a row's gloss is shown: twenty heights of the small font (240 pixels at 96 DPI).
std::int32_t max_gloss_width(const UiStyle& style);

// The model with every gloss cut to max_gloss_width and, while the panel would still be wider
// than `max_width` (none: no limit), cut further in this order: the cloud sentence, the preedit
// (around its caret, which stays in view), the notice, the glosses, and at last the candidate
// texts. Labels and the page label are never cut.
CandidateModel fit_candidate_model(CandidateModel model, const TextMeasurer& measurer,
                                   std::optional<std::int32_t> max_width);

// `text` whole when it fits in `max_width` pixels of `font`; else its longest beginning that
// fits followed by an ellipsis; empty when not even the ellipsis fits.
std::string cut_with_ellipsis(const TextMeasurer& measurer, const UiFont& font,
                              std::string_view text, std::int32_t max_width);

// Gloss pieces cut likewise: the piece that crosses `max_width` is cut, the ones after it go.
std::vector<GlossSegment> cut_gloss(const TextMeasurer& measurer, const UiFont& font,
                                    std::vector<GlossSegment> gloss, std::int32_t max_width);

// The preedit cut to `max_width` pixels around the caret: the caret's neighbourhood stays (more
// of what comes before it than after it), and an ellipsis stands for each end cut away.
// Updates `cursor` to count the characters before the caret in the cut preedit.
std::vector<core::PreeditSegment> cut_preedit(const TextMeasurer& measurer, const UiFont& font,
                                              const std::vector<core::PreeditSegment>& preedit,
                                              std::uint64_t& cursor, std::int32_t max_width);

} // namespace kestrune::server
