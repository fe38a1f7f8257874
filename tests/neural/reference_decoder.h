// The character decoder written out plainly in double precision, one sequence at a time, with
// no cache, no batch and no library: what the tests compare the real decoder against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kestrune/neural/model_config.h"
#include "tests/support/tiny_model.h"

namespace kestrune::testing::reference_decoder {

using Vector = std::vector<double>;
using Rows = std::vector<Vector>;

// Keeps the weights by name and recomputes the whole sequence on each call, so no result depends
// on an earlier call. log_probs runs the blocks and the output layer; score picks single entries
// out of its rows.
class Reference {
public:
  Reference(const neural::ModelConfig& config, const std::vector<tiny_model::NamedTensor>& tensors)
      : config_(config) {
    for (const auto& tensor : tensors) {
      weights_[tensor.name] = tensor.values;
    }
  }

  // T × V log-probabilities of the ids at positions 0 to T - 1.
  Rows log_probs(const std::vector<std::uint32_t>& ids) const {
    const std::size_t e = config_.n_embd;
    const std::size_t t_len = ids.size();
    Rows x(t_len, Vector(e));
    for (std::size_t t = 0; t < t_len; ++t) {
      for (std::size_t c = 0; c < e; ++c) {
        // Row ids[t] of the token table plus row t of the position table. Neither index is checked
        // here, so each id must be below vocab_size and the sequence no longer than the position
        // table.
        x[t][c] = w("tok_emb.weight")[ids[t] * e + c] + w("pos_emb.weight")[t * e + c];
      }
    }
    const std::size_t heads = config_.n_head;
    // n_head must divide n_embd, or the last e % heads columns would belong to no head.
    const std::size_t hd = e / heads;
    for (std::uint64_t i = 0; i < config_.n_layer; ++i) {
      const std::string b = "blocks." + std::to_string(i) + ".";
      const Rows h = norm(x, b + "ln1");
      // Each row holds queries, keys and values one after another, e wide each, and head j owns hd
      // columns of each. With e = 16 and two heads, head 1 has queries at 8 to 15, keys at 24 to
      // 31 and values at 40 to 47.
      const Rows qkv = linear(h, b + "attn.qkv", e, 3 * e);
      Rows y(t_len, Vector(e, 0.0));
      for (std::size_t j = 0; j < heads; ++j) {
        for (std::size_t r = 0; r < t_len; ++r) {
          Vector p(t_len);
          double max = -1e300;
          for (std::size_t c = 0; c < t_len; ++c) {
            double dot = 0.0;
            for (std::size_t d = 0; d < hd; ++d) {
              dot += qkv[r][j * hd + d] * qkv[c][e + j * hd + d];
            }
            // A later position is pushed down by 10000 rather than removed; after the softmax its
            // share underflows to 0 for scores of ordinary size.
            p[c] = dot / std::sqrt(static_cast<double>(hd)) + (c > r ? -10000.0 : 0.0);
            max = std::max(max, p[c]);
          }
          double sum = 0.0;
          for (double& v : p) {
            // Taking off the maximum makes the largest term exp(0) = 1, so nothing overflows and
            // the sum is at least 1.
            v = std::exp(v - max);
            sum += v;
          }
          for (std::size_t c = 0; c < t_len; ++c) {
            for (std::size_t d = 0; d < hd; ++d) {
              y[r][j * hd + d] += p[c] / sum * qkv[c][2 * e + j * hd + d];
            }
          }
        }
      }
      add(x, linear(y, b + "attn.proj", e, e));
      Rows inner = linear(norm(x, b + "ln2"), b + "mlp.fc", e, 4 * e);
      for (Vector& row : inner) {
        for (double& z : row) {
          // GELU in its exact form with erf, not the tanh approximation.
          z = 0.5 * z * (1.0 + std::erf(z / std::sqrt(2.0)));
        }
      }
      add(x, linear(inner, b + "mlp.proj", 4 * e, e));
    }
    const Rows f = norm(x, "ln_f");
    Rows out(t_len, Vector(config_.vocab_size));
    for (std::size_t t = 0; t < t_len; ++t) {
      double max = -1e300;
      for (std::size_t v = 0; v < config_.vocab_size; ++v) {
        double dot = 0.0;
        for (std::size_t c = 0; c < e; ++c) {
          // The token table serves as the output matrix too: a logit is the dot product with that
          // token's embedding.
          dot += f[t][c] * w("tok_emb.weight")[v * e + c];
        }
        out[t][v] = dot;
        max = std::max(max, dot);
      }
      double sum = 0.0;
      for (double logit : out[t]) {
        sum += std::exp(logit - max);
      }
      for (double& logit : out[t]) {
        logit = logit - max - std::log(sum);
      }
    }
    return out;
  }

  // The sum of ln p(candidate[t] | prefix, last, candidate[0..t-1]).
  double score(const std::vector<std::uint32_t>& prefix, std::uint32_t last,
               const std::vector<std::uint32_t>& candidate) const {
    std::vector<std::uint32_t> ids = prefix;
    ids.push_back(last);
    ids.insert(ids.end(), candidate.begin(), candidate.end());
    const Rows lp = log_probs(ids);
    double sum = 0.0;
    for (std::size_t t = 0; t < candidate.size(); ++t) {
      // The row of the id before candidate[t] predicts it. With three prefix ids, `last` sits at
      // index 3 and row 3 scores candidate[0]. An empty candidate sums to 0.
      sum += lp[prefix.size() + t][candidate[t]];
    }
    return sum;
  }

private:
  // at() throws on an absent name, so a misspelt tensor cannot read as zeros.
  const Vector& w(const std::string& name) const { return weights_.at(name); }

  Rows norm(const Rows& x, const std::string& name) const {
    Rows out = x;
    for (Vector& row : out) {
      double mean = 0.0;
      for (double v : row) {
        mean += v;
      }
      mean /= static_cast<double>(row.size());
      double var = 0.0;
      for (double v : row) {
        var += (v - mean) * (v - mean);
      }
      var /= static_cast<double>(row.size());
      for (std::size_t c = 0; c < row.size(); ++c) {
        // Mean and variance are complete before the row is overwritten. The 1e-5 under the root
        // keeps a constant row from dividing by zero.
        row[c] =
            (row[c] - mean) / std::sqrt(var + 1e-5) * w(name + ".weight")[c] + w(name + ".bias")[c];
      }
    }
    return out;
  }

  Rows linear(const Rows& x, const std::string& name, std::size_t in, std::size_t out) const {
    Rows y(x.size(), Vector(out));
    for (std::size_t r = 0; r < x.size(); ++r) {
      for (std::size_t o = 0; o < out; ++o) {
        double sum = w(name + ".bias")[o];
        for (std::size_t i = 0; i < in; ++i) {
          // Weights are stored output by input: row o holds the `in` factors of output o.
          sum += x[r][i] * w(name + ".weight")[o * in + i];
        }
        y[r][o] = sum;
      }
    }
    return y;
  }

  static void add(Rows& x, const Rows& y) {
    for (std::size_t r = 0; r < x.size(); ++r) {
      for (std::size_t c = 0; c < x[r].size(); ++c) {
        x[r][c] += y[r][c];
      }
    }
  }

  neural::ModelConfig config_;
  std::map<std::string, Vector> weights_;
};

} // namespace kestrune::testing::reference_decoder
