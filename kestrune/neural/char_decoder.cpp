/*
 * Runs a transformer over rows of token ids, from embedding lookup to logits or log-probabilities,
 * and fills its weights from a weight source. The forward entry points share run_blocks, which
 * validates the input and returns the activations before the final norm; output_logits then turns
 * those, or a chosen subset of their rows, into scores over the vocabulary. Values are computed as
 * 32-bit floats, and in half precision round_matrix is applied after the individual steps, so
 * where it is called is part of the numeric result. A prefix recorded by one run supplies extra
 * keys and values to the attention of later runs. Loading walks the same weight list twice, first
 * to check, then to convert.
 */
#include "kestrune/neural/char_decoder.h"

#include <Eigen/Core>
#include <array>
#include <cmath>
#include <unsupported/Eigen/SpecialFunctions>
#include <utility>

#include "kestrune/neural/internal/half.h"

namespace kestrune::neural {

namespace {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstMap = Eigen::Map<const Matrix>;
using ConstRowMap = Eigen::Map<const Eigen::RowVectorXf>;
using MatrixMap = Eigen::Map<Matrix>;

// Rounds every value to what the model precision holds: nothing to do in 32 bits; in half
// precision each result is stored as a half would store it.
template <class M> void round_matrix(Dtype dtype, M& matrix) {
  // In 32 bits the matrix already holds its final values, so the loop is skipped entirely.
  if (dtype != Dtype::F16) {
    return;
  }
  for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
    for (Eigen::Index c = 0; c < matrix.cols(); ++c) {
      matrix(r, c) = internal::round_to_half(matrix(r, c));
    }
  }
}

// Reads shape[0] without a test, so the weight must have at least one dimension; loaded weights
// have one or two.
Eigen::Index rows_of(const Weight& weight) {
  return static_cast<Eigen::Index>(weight.shape[0]);
}
Eigen::Index cols_of(const Weight& weight) {
  // A one-dimensional weight counts as a single column.
  return weight.shape.size() > 1 ? static_cast<Eigen::Index>(weight.shape[1]) : 1;
}

// The weight is stored output × input, so it is transposed to multiply rows of x from the right.
// Product and bias are summed in 32 bits and rounded once at the end; rounding between the two
// would change half-precision results.
Matrix linear(Dtype dtype, const Matrix& x, const Linear& map) {
  const ConstMap w(map.weight.f32.data(), rows_of(map.weight), cols_of(map.weight));
  Matrix y(x.rows(), w.rows());
  y.noalias() = x * w.transpose();
  y.rowwise() += ConstRowMap(map.bias.f32.data(), w.rows());
  round_matrix(dtype, y);
  return y;
}

// Normalizes each row on its own, so the result for a row does not depend on which other rows are
// present; decoder_target_log_probs relies on this when it passes only some of them. Mean and
// variance are accumulated in double to limit rounding error over wide rows.
Matrix layer_norm(Dtype dtype, const Matrix& x, const LayerNorm& norm) {
  const float* weight = norm.weight.f32.data();
  const float* bias = norm.bias.f32.data();
  const Eigen::Index width = x.cols();
  Matrix y(x.rows(), width);
  for (Eigen::Index r = 0; r < x.rows(); ++r) {
    double sum = 0.0;
    for (Eigen::Index c = 0; c < width; ++c) {
      sum += x(r, c);
    }
    const double mean = sum / static_cast<double>(width);
    double squares = 0.0;
    for (Eigen::Index c = 0; c < width; ++c) {
      const double d = x(r, c) - mean;
      squares += d * d;
    }
    // The variance divides by width, not width - 1, and the epsilon sits inside the root, so a
    // constant row gives the bias instead of a division by zero. Example: the row (1, 3) has mean
    // 2 and variance 1 and becomes about (-1, 1) before weight and bias.
    const double inverse =
        1.0 / std::sqrt(squares / static_cast<double>(width) + kLayerNormEpsilon);
    for (Eigen::Index c = 0; c < width; ++c) {
      y(r, c) = static_cast<float>((x(r, c) - mean) * inverse) * weight[c] + bias[c];
    }
  }
  round_matrix(dtype, y);
  return y;
}

void gelu_in_place(Dtype dtype, Matrix& x) {
  // z is a view of x, not a copy: assigning to it changes x. The expression works element by
  // element, so reading and writing the same memory is fine.
  auto z = x.array();
  // The exact GELU, x · Φ(x) through the error function, not the tanh approximation; the two
  // differ enough to change scores.
  z = 0.5f * z * (1.0f + (z / static_cast<float>(std::sqrt(2.0))).erf());
  round_matrix(dtype, x);
}

void softmax_rows(Dtype dtype, Matrix& x) {
  for (Eigen::Index r = 0; r < x.rows(); ++r) {
    auto row = x.row(r).array();
    // With the row's maximum subtracted the largest exponent is 0, so exp cannot overflow on large
    // finite scores and the sum below is at least 1. maxCoeff yields a plain number before the row
    // is overwritten.
    row = (row - row.maxCoeff()).exp();
    row /= row.sum();
  }
  round_matrix(dtype, x);
}

// Returns an empty string when the prefix fits. run_blocks maps the prefix tensors through raw
// pointers with no bounds check, so block count, shapes and value counts must all agree here
// first.
std::string check_prefix(const CharDecoder& decoder, const PrefixState& prefix) {
  const ModelConfig& config = decoder.config;
  const std::size_t heads = static_cast<std::size_t>(config.n_head);
  const std::size_t head_size = static_cast<std::size_t>(config.n_embd / config.n_head);
  if (prefix.keys.size() != decoder.blocks.size() ||
      prefix.values.size() != decoder.blocks.size()) {
    return "prefix state has " + std::to_string(prefix.keys.size()) + " blocks, the model " +
           std::to_string(decoder.blocks.size());
  }
  // The leading 1 means a prefix holds a single row, which run_blocks shares among all rows of the
  // batch.
  const std::vector<std::size_t> shape = {1, heads, prefix.len, head_size};
  for (std::size_t i = 0; i < prefix.keys.size(); ++i) {
    if (prefix.keys[i].shape != shape || prefix.values[i].shape != shape ||
        prefix.keys[i].values.size() != heads * prefix.len * head_size ||
        prefix.values[i].values.size() != heads * prefix.len * head_size) {
      return "prefix state of block " + std::to_string(i) + " does not fit the model";
    }
  }
  return {};
}

// The rows × cols ids through the blocks: the B·T × E activations before the final norm.
std::expected<Matrix, std::string> run_blocks(const CharDecoder& decoder, const TokenIds& ids,
                                              const PrefixState* prefix, PrefixState* recorded) {
  const ModelConfig& config = decoder.config;
  const Dtype dtype = decoder.dtype;
  if (prefix != nullptr && prefix->len == 0) {
    prefix = nullptr; // an empty state is no state
  }
  const std::size_t batch = ids.rows;
  const std::size_t length = ids.cols;
  const std::size_t past = prefix != nullptr ? prefix->len : 0;
  // The loops below index the table by rows × cols alone, so a shorter value list would be read
  // past its end.
  if (ids.values.size() != batch * length) {
    return std::unexpected("ids hold " + std::to_string(ids.values.size()) + " values, not " +
                           std::to_string(batch) + " × " + std::to_string(length));
  }
  // With a context of 256 and a prefix of 250, 6 ids still fit (positions 250 to 255) and 7 are
  // refused.
  if (past + length > config.context) {
    return std::unexpected("positions " + std::to_string(past) + " to " +
                           std::to_string(past + length - 1) + " reach beyond the " +
                           std::to_string(config.context) + " rows of pos_emb");
  }
  if (prefix != nullptr) {
    if (std::string fault = check_prefix(decoder, *prefix); !fault.empty()) {
      return std::unexpected(std::move(fault));
    }
  }
  const auto width = static_cast<Eigen::Index>(config.n_embd);
  const auto heads = static_cast<Eigen::Index>(config.n_head);
  // Needs n_head to be nonzero and to divide n_embd, as model_config_fault demands; otherwise the
  // heads would not cover the full width.
  const Eigen::Index head_size = width / heads;
  const auto rows = static_cast<Eigen::Index>(batch * length);
  const auto t_len = static_cast<Eigen::Index>(length);
  const auto p_len = static_cast<Eigen::Index>(past);

  // The batch is flattened: row b · T + t holds position t of sequence b. The feed-forward and
  // norm steps treat rows independently, so only attention has to find the sequence borders again.
  Matrix x(rows, width);
  {
    const float* tok = decoder.tok_emb.f32.data();
    const float* pos = decoder.pos_emb.f32.data();
    for (Eigen::Index r = 0; r < rows; ++r) {
      const std::uint32_t id = ids.values[static_cast<std::size_t>(r)];
      // Checked before the id becomes an offset into the embedding table.
      if (id >= config.vocab_size) {
        return std::unexpected("token id " + std::to_string(id) + " outside the " +
                               std::to_string(config.vocab_size) + " rows of tok_emb");
      }
      // Positions restart with each sequence and continue after the prefix. For 2 × 3 ids after a
      // prefix of 5, r = 4 is sequence 1, offset 1, so position 6. With no columns there are no
      // rows either, and the remainder by zero is not reached.
      const std::size_t position = past + static_cast<std::size_t>(r % t_len);
      x.row(r) = ConstRowMap(tok + id * static_cast<std::size_t>(width), width) +
                 ConstRowMap(pos + position * static_cast<std::size_t>(width), width);
    }
    round_matrix(dtype, x);
  }

  // Built once and shared by every block, head and row; -10000 and 0 are exact in either
  // precision, so converting it changes nothing.
  const std::vector<float> mask_values = build_causal_mask(length, past);
  // Only a view: mask_values has to stay alive and unresized until the last block is done.
  const ConstMap mask(mask_values.data(), t_len, p_len + t_len);
  const double scale = 1.0 / std::sqrt(static_cast<double>(head_size));
  // The factor itself is rounded too, so that in half precision both operands of the scaling are
  // half values. A head size of 64 gives 0.125, exact in either precision.
  const float scale_value = dtype == Dtype::F16 ? internal::round_to_half(static_cast<float>(scale))
                                                : static_cast<float>(scale);

  // Written only after the ids and prefix have passed their checks. len counts this call's ids
  // alone, which is right because callers that record pass no prefix, or an empty one.
  if (recorded != nullptr) {
    *recorded = PrefixState{.len = length};
  }
  // Scratch space reused by every block, row and head; each use overwrites it completely, so
  // nothing carries over.
  Matrix scores(t_len, p_len + t_len);
  Matrix head_out(t_len, head_size);
  for (std::size_t i = 0; i < decoder.blocks.size(); ++i) {
    const DecoderBlock& block = decoder.blocks[i];
    // The norm goes into a separate matrix, leaving x as it was for the residual sum further down.
    const Matrix h = layer_norm(dtype, x, block.ln1);
    const Matrix qkv = linear(dtype, h, block.attn.qkv);
    // Starts uninitialized; the loops below fill it completely because heads · head_size equals
    // the width.
    Matrix y(rows, width);
    Tensor keys;
    Tensor values;
    if (recorded != nullptr) {
      const std::vector<std::size_t> shape = {batch, static_cast<std::size_t>(heads), length,
                                              static_cast<std::size_t>(head_size)};
      // qkv is three times as wide as x, so a third of its size is B · T · E, which equals B · H ·
      // T · hd.
      keys = Tensor{.shape = shape, .dtype = dtype, .values = std::vector<float>(qkv.size() / 3)};
      values = Tensor{.shape = shape, .dtype = dtype, .values = std::vector<float>(qkv.size() / 3)};
    }
    for (std::size_t b = 0; b < batch; ++b) {
      const Eigen::Index first = static_cast<Eigen::Index>(b) * t_len;
      for (Eigen::Index j = 0; j < heads; ++j) {
        // Queries, keys and values each take one width of columns, split by head inside it. With a
        // width of 8 and 2 heads, head 1 reads queries from columns 4 to 7, keys from 12 to 15 and
        // values from 20 to 23.
        const auto q = qkv.block(first, j * head_size, t_len, head_size);
        const auto k = qkv.block(first, width + j * head_size, t_len, head_size);
        const auto v = qkv.block(first, 2 * width + j * head_size, t_len, head_size);
        if (prefix != nullptr) {
          // The offset depends on the head but not on b: every sequence of the batch attends to
          // the same stored prefix.
          const std::size_t offset = static_cast<std::size_t>(j * p_len * head_size);
          const ConstMap kp(prefix->keys[i].values.data() + offset, p_len, head_size);
          const ConstMap vp(prefix->values[i].values.data() + offset, p_len, head_size);
          // Prefix keys take the first p_len columns and this call's keys the rest, the column
          // order build_causal_mask assumes. Swapping them would put the mask on the wrong
          // positions.
          scores.leftCols(p_len).noalias() = q * kp.transpose();
          scores.rightCols(t_len).noalias() = q * k.transpose();
          // Product, scaling and mask are rounded one by one, as separate half-precision
          // operations would be. The branch without a prefix repeats the same sequence; the two
          // must stay in step, or cached and uncached runs would drift apart.
          round_matrix(dtype, scores);
          scores *= scale_value;
          round_matrix(dtype, scores);
          scores += mask;
          round_matrix(dtype, scores);
          // The mask's -10000 is finite, yet after exp a masked position weighs 0 unless scores
          // differ by thousands.
          softmax_rows(dtype, scores);
          head_out.noalias() = scores.leftCols(p_len) * vp;
          // Added before any rounding, so the two partial products count as one product over
          // prefix and current values.
          head_out.noalias() += scores.rightCols(t_len) * v;
        } else {
          scores.noalias() = q * k.transpose();
          round_matrix(dtype, scores);
          scores *= scale_value;
          round_matrix(dtype, scores);
          scores += mask;
          round_matrix(dtype, scores);
          softmax_rows(dtype, scores);
          head_out.noalias() = scores * v;
        }
        round_matrix(dtype, head_out);
        // Head outputs are laid side by side, in the order the output projection expects.
        y.block(first, j * head_size, t_len, head_size) = head_out;
        if (recorded != nullptr) {
          // b × H × T × hd, this call's own keys and values.
          const std::size_t at =
              (b * static_cast<std::size_t>(heads) + static_cast<std::size_t>(j)) * length *
              static_cast<std::size_t>(head_size);
          // k is a view into this block's qkv, which goes away at the end of the iteration, so the
          // numbers are copied out.
          Eigen::Map<Matrix>(keys.values.data() + at, t_len, head_size) = k;
          Eigen::Map<Matrix>(values.values.data() + at, t_len, head_size) = v;
        }
      }
    }
    if (recorded != nullptr) {
      recorded->keys.push_back(std::move(keys));
      recorded->values.push_back(std::move(values));
    }
    // Residual sum. linear has already rounded its result, but the sum of two half values need not
    // be a half value, hence the second rounding.
    x += linear(dtype, y, block.attn.proj);
    round_matrix(dtype, x);
    // Uses x after the attention residual has been added, so the two halves of a block cannot be
    // reordered.
    Matrix inner = linear(dtype, layer_norm(dtype, x, block.ln2), block.mlp.fc);
    gelu_in_place(dtype, inner);
    x += linear(dtype, inner, block.mlp.proj);
    round_matrix(dtype, x);
  }
  return x;
}

// logits = ln_f(x) · tok_embᵀ for the rows of x, written into `logits` (rows × V), which may
// be the memory of the result itself: the largest array of a call is never copied.
void output_logits(const CharDecoder& decoder, const Matrix& x, MatrixMap logits) {
  // The final norm is applied here, not in run_blocks, so callers must pass activations that have
  // not been through ln_f.
  const Matrix normed = layer_norm(decoder.dtype, x, decoder.ln_f);
  const ConstMap w(decoder.head().f32.data(), rows_of(decoder.head()), cols_of(decoder.head()));
  logits.noalias() = normed * w.transpose();
  round_matrix(decoder.dtype, logits);
}

// The returned map points into `values`: resizing that vector afterwards would leave the map
// dangling.
MatrixMap map_of(std::vector<float>& values, Eigen::Index rows, Eigen::Index cols) {
  values.resize(static_cast<std::size_t>(rows * cols));
  return MatrixMap(values.data(), rows, cols);
}

// 32-bit log-softmax of each row, in place: subtract the maximum, then the logarithm of the
// sum of the exponentials of the differences.
void log_softmax_rows(MatrixMap logits) {
  for (Eigen::Index r = 0; r < logits.rows(); ++r) {
    auto row = logits.row(r).array();
    row -= row.maxCoeff();
    row -= std::log(row.exp().sum());
  }
}

template <std::size_t Rank> using Shape = std::array<std::uint64_t, Rank>;

// Calls visit(name, shape, slot) for every weight of the decoder in load order, stopping at the
// first failure; `slot` is where the weight goes in `decoder`, or null when there is none.
template <class Visit>
std::expected<void, std::string> visit_weights(const ModelConfig& config, CharDecoder* decoder,
                                               Visit&& visit) {
  // Kept in 64 bits, like the config, so that the products 3 · width and 4 · width below are not
  // cut short before the shape comparison.
  const std::uint64_t width = config.n_embd;
  const auto norm = [&](const std::string& name, LayerNorm* into) {
    const Shape<1> shape = {width};
    auto done = visit(name + ".weight", shape, into != nullptr ? &into->weight : nullptr);
    return done ? visit(name + ".bias", shape, into != nullptr ? &into->bias : nullptr) : done;
  };
  const auto linear = [&](const std::string& name, std::uint64_t in, std::uint64_t out,
                          Linear* into) {
    // The arguments come as (in, out) but the stored shape is (out, in), matching how linear maps
    // the weight.
    const Shape<2> weight_shape = {out, in};
    const Shape<1> bias_shape = {out};
    auto done = visit(name + ".weight", weight_shape, into != nullptr ? &into->weight : nullptr);
    return done ? visit(name + ".bias", bias_shape, into != nullptr ? &into->bias : nullptr) : done;
  };
  std::expected<void, std::string> done =
      visit("tok_emb.weight", Shape<2>{config.vocab_size, width},
            decoder != nullptr ? &decoder->tok_emb : nullptr);
  if (done) {
    done = visit("pos_emb.weight", Shape<2>{config.context, width},
                 decoder != nullptr ? &decoder->pos_emb : nullptr);
  }
  for (std::uint64_t i = 0; done && i < config.n_layer; ++i) {
    const std::string prefix = "blocks." + std::to_string(i) + ".";
    // With a decoder given, its blocks must already number n_layer; this only takes addresses and
    // does not grow the vector.
    DecoderBlock* block = decoder != nullptr ? &decoder->blocks[i] : nullptr;
    done = norm(prefix + "ln1", block != nullptr ? &block->ln1 : nullptr);
    if (done) {
      done = linear(prefix + "attn.qkv", width, 3 * width,
                    block != nullptr ? &block->attn.qkv : nullptr);
    }
    if (done) {
      done = linear(prefix + "attn.proj", width, width,
                    block != nullptr ? &block->attn.proj : nullptr);
    }
    if (done) {
      done = norm(prefix + "ln2", block != nullptr ? &block->ln2 : nullptr);
    }
    if (done) {
      done =
          linear(prefix + "mlp.fc", width, 4 * width, block != nullptr ? &block->mlp.fc : nullptr);
    }
    if (done) {
      done = linear(prefix + "mlp.proj", 4 * width, width,
                    block != nullptr ? &block->mlp.proj : nullptr);
    }
  }
  if (done) {
    done = norm("ln_f", decoder != nullptr ? &decoder->ln_f : nullptr);
  }
  return done;
}

} // namespace

std::expected<CharDecoder, std::string> load_decoder_weights(const WeightSource& weights,
                                                             const ModelConfig& config) {
  // Every tensor is found and checked before any is converted. A weight file's tensors never
  // share bytes, so a model that passes holds no more weights than its file: a header naming
  // thousands of layers over one range is refused here, before anything is allocated.
  auto checked = visit_weights(config, nullptr,
                               [&](const std::string& name, std::span<const std::uint64_t> shape,
                                   Weight*) { return weights.check_tensor(name, shape); });
  if (!checked) {
    return std::unexpected(std::move(checked.error()));
  }
  CharDecoder decoder{.config = config, .dtype = weights.dtype()};
  // Sized before the second walk, which writes through pointers to these blocks.
  decoder.blocks.resize(static_cast<std::size_t>(config.n_layer));
  // The visitor can write through its slot without a null test because this walk is given a
  // decoder. Errors are still passed on, since tensor() can fail in its own right.
  auto read = visit_weights(config, &decoder,
                            [&](const std::string& name, std::span<const std::uint64_t> shape,
                                Weight* into) -> std::expected<void, std::string> {
                              auto weight = weights.tensor(name, shape);
                              if (!weight) {
                                return std::unexpected(std::move(weight.error()));
                              }
                              *into = std::move(*weight);
                              return {};
                            });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return decoder;
}

// The diagonal stays open and the p prefix columns are 0 in every row. For t = 2 and p = 1 the
// rows are (0, 0, -10000) and (0, 0, 0).
std::vector<float> build_causal_mask(std::size_t t, std::size_t p) {
  std::vector<float> mask(t * (p + t), 0.0f);
  for (std::size_t r = 0; r < t; ++r) {
    for (std::size_t c = p + r + 1; c < p + t; ++c) {
      mask[r * (p + t) + c] = kMaskValue;
    }
  }
  return mask;
}

std::expected<DecoderOutput, std::string> decoder_forward(const CharDecoder& decoder,
                                                          const TokenIds& ids,
                                                          const PrefixState* prefix, bool record) {
  // A prefix of length 0 passes, since run_blocks treats it as no prefix at all.
  if (record && prefix != nullptr && prefix->len > 0) {
    // A recorded state starts at position 0: it is made from a prefix alone.
    return std::unexpected(std::string("a prefix state is recorded only without a prefix"));
  }
  PrefixState recorded;
  auto x = run_blocks(decoder, ids, prefix, record ? &recorded : nullptr);
  if (!x) {
    return std::unexpected(std::move(x.error()));
  }
  DecoderOutput output;
  output.logits.shape = {ids.rows, ids.cols, static_cast<std::size_t>(decoder.config.vocab_size)};
  output.logits.dtype = decoder.dtype;
  // The result tensor's own buffer is sized here and written in place.
  output_logits(decoder, *x,
                map_of(output.logits.values, x->rows(),
                       static_cast<Eigen::Index>(decoder.config.vocab_size)));
  if (record) {
    output.state = std::move(recorded);
  }
  return output;
}

std::expected<PrefixState, std::string> record_prefix_state(const CharDecoder& decoder,
                                                            std::span<const std::uint32_t> ids) {
  // The empty state has len 0, which later runs accept as no prefix.
  if (ids.empty()) {
    return PrefixState{};
  }
  // A single row gives the recorded tensors the leading dimension of 1 that check_prefix requires.
  const TokenIds row{.rows = 1, .cols = ids.size(), .values = {ids.begin(), ids.end()}};
  PrefixState recorded;
  auto x = run_blocks(decoder, row, nullptr, &recorded);
  if (!x) {
    return std::unexpected(std::move(x.error()));
  }
  return recorded; // the logits of the prefix are never needed
}

std::expected<Tensor, std::string>
decoder_log_probs(const CharDecoder& decoder, const TokenIds& ids, const PrefixState* prefix) {
  // The prefix adds no rows to the output: only the positions of `ids` get log-probabilities.
  auto x = run_blocks(decoder, ids, prefix, nullptr);
  if (!x) {
    return std::unexpected(std::move(x.error()));
  }
  Tensor log_probs{
      .shape = {ids.rows, ids.cols, static_cast<std::size_t>(decoder.config.vocab_size)},
      .dtype = Dtype::F32};
  const MatrixMap logits =
      map_of(log_probs.values, x->rows(), static_cast<Eigen::Index>(decoder.config.vocab_size));
  output_logits(decoder, *x, logits);
  log_softmax_rows(logits); // the logits already hold 32-bit floats
  return log_probs;
}

std::expected<std::vector<float>, std::string>
decoder_target_log_probs(const CharDecoder& decoder, const TokenIds& ids, const PrefixState* prefix,
                         const TokenIds& targets, std::span<const std::size_t> lengths) {
  // Checked before the run, because targets and lengths are later indexed with the layout of
  // `ids`.
  if (targets.rows != ids.rows || targets.cols != ids.cols ||
      targets.values.size() != ids.values.size() || lengths.size() != ids.rows) {
    return std::unexpected(std::string("targets do not fit the ids"));
  }
  auto x = run_blocks(decoder, ids, prefix, nullptr);
  if (!x) {
    return std::unexpected(std::move(x.error()));
  }
  // Only the positions whose target is read go through the output head.
  std::vector<Eigen::Index> wanted;
  for (std::size_t b = 0; b < ids.rows; ++b) {
    // A length beyond the columns is cut to them. For 2 × 4 ids with lengths 4 and 1, the flat
    // positions 0 to 4 are wanted, so 5 rows reach the head instead of 8.
    for (std::size_t t = 0; t < std::min(lengths[b], ids.cols); ++t) {
      const std::size_t at = b * ids.cols + t;
      // The target later serves as a column index into the logits. Ids past a row's length are not
      // looked at, so padding there may hold any value.
      if (targets.values[at] >= decoder.config.vocab_size) {
        return std::unexpected("target id " + std::to_string(targets.values[at]) +
                               " outside the vocabulary");
      }
      wanted.push_back(static_cast<Eigen::Index>(at));
    }
  }
  std::vector<float> gathered(ids.values.size(), 0.0f);
  // With no target to read, the zeros are already the answer and the output head is skipped.
  if (wanted.empty()) {
    return gathered;
  }
  // Gathers the wanted activations into adjacent rows; row i of `picked` and of the logits belongs
  // to flat position wanted[i].
  Matrix picked(static_cast<Eigen::Index>(wanted.size()), x->cols());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    picked.row(static_cast<Eigen::Index>(i)) = x->row(wanted[i]);
  }
  std::vector<float> values;
  const MatrixMap logits =
      map_of(values, picked.rows(), static_cast<Eigen::Index>(decoder.config.vocab_size));
  output_logits(decoder, picked, logits);
  log_softmax_rows(logits);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto at = static_cast<std::size_t>(wanted[i]);
    // Scatters each result back to its place in the rows × cols table, leaving 0 at positions that
    // were not wanted.
    gathered[at] = logits(static_cast<Eigen::Index>(i), targets.values[at]);
  }
  return gathered;
}

} // namespace kestrune::neural
