// Writes vexa/filter/detail/median_networks.h: the comparator networks of the byte median for
// the window sides 2 to 7.
//
//   mediangen OUTPUT_HEADER
//
// For a side n, the median filter sorts each column of n values once (Batcher's odd-even merge
// sort), so that every window it reads is n sorted columns; the network then puts the value of
// rank (n^2 - 1) / 2 of the n^2 values in its place. It is found by starting from Batcher's sort
// of the n^2 values, keeping only the comparators whose results reach that place, and removing
// comparators one at a time wherever the network still selects the rank for every input of
// sorted columns. By the 0-1 principle (a comparator network commutes with every monotone map of
// the values, and a threshold keeps the columns sorted) it is enough to check the inputs of zeros
// and ones with sorted columns, the (n + 1)^n choices of each column's count of zeros: the
// generator checks every network it writes on all of them.
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using network = std::vector<std::pair<int, int>>;

// Batcher's odd-even merge sort of n values (that of the next power of two without the
// comparators that reach past n).
network batcher(int n) {
    int N = 1;
    while (N < n) N *= 2;
    network out;
    for (int p = 1; p < N; p *= 2)
        for (int k = p; k >= 1; k /= 2) {
            for (int j = k % p; j + k < N; j += 2 * k)
                for (int i = 0; i < k && i + j + k < N; ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n) out.push_back({i + j, i + j + k});
            if (k == 1) break;
        }
    return out;
}

// The comparators whose results reach place `rank`.
network reaching(const network& net, int rank) {
    std::set<int> needed{rank};
    network kept;
    for (auto c = net.rbegin(); c != net.rend(); ++c)
        if (needed.count(c->first) || needed.count(c->second)) {
            needed.insert(c->first);
            needed.insert(c->second);
            kept.insert(kept.begin(), *c);
        }
    return kept;
}

// Every input of zeros and ones whose n columns of n values are sorted, one bit per input:
// wire k n + r (column k, place r) holds, for each input, its value; target holds whether
// the value of rank `rank` is 1 (fewer than rank + 1 zeros).
struct inputs {
    std::size_t words;
    std::vector<std::vector<std::uint64_t>> wires;
    std::vector<std::uint64_t> target;
};
inputs all_inputs(int n, int rank) {
    std::size_t count = 1;
    for (int k = 0; k < n; ++k) count *= (std::size_t)(n + 1);
    inputs in;
    in.words = (count + 63) / 64;
    in.wires.assign((std::size_t)(n * n), std::vector<std::uint64_t>(in.words, 0));
    in.target.assign(in.words, 0);
    for (std::size_t idx = 0; idx < count; ++idx) {
        std::size_t t = idx;
        int zeros = 0;
        for (int k = 0; k < n; ++k) {
            const int z = (int)(t % (std::size_t)(n + 1));
            t /= (std::size_t)(n + 1);
            zeros += z;
            for (int r = z; r < n; ++r) in.wires[(std::size_t)(k * n + r)][idx / 64] |= std::uint64_t(1) << (idx % 64);
        }
        if (zeros < rank + 1) in.target[idx / 64] |= std::uint64_t(1) << (idx % 64);
    }
    return in;
}

// Applies comparators [from, net.size()) to the wires (the smaller value, AND, to the first).
void apply(const network& net, std::size_t from, std::vector<std::vector<std::uint64_t>>& w) {
    for (std::size_t c = from; c < net.size(); ++c) {
        std::vector<std::uint64_t>&a = w[(std::size_t)net[c].first], &b = w[(std::size_t)net[c].second];
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::uint64_t x = a[i], y = b[i];
            a[i] = x & y;
            b[i] = x | y;
        }
    }
}
bool selects(const network& net, const inputs& in, int rank) {
    std::vector<std::vector<std::uint64_t>> w = in.wires;
    apply(net, 0, w);
    return w[(std::size_t)rank] == in.target;
}

// Removes comparators front to back wherever the rest still selects the rank: the state before
// comparator i is kept, so each trial runs only the comparators after it.
network remove_forward(network net, const inputs& in, int rank) {
    std::vector<std::vector<std::uint64_t>> before = in.wires;
    for (std::size_t i = 0; i < net.size();) {
        network trial = net;
        trial.erase(trial.begin() + (long)i);
        std::vector<std::vector<std::uint64_t>> w = before;
        apply(trial, i, w);
        if (w[(std::size_t)rank] == in.target) {
            net = trial;
        } else {
            network one(net.begin() + (long)i, net.begin() + (long)i + 1);
            apply(one, 0, before);
            ++i;
        }
    }
    return reaching(net, rank);
}

// The same in an order of its own (each trial runs the whole network): for the small sides.
network remove_in_order(network net, const inputs& in, int rank, std::mt19937& rng) {
    std::vector<std::size_t> order(net.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng() % i]);  // Fisher-Yates
    std::vector<bool> gone(net.size(), false);
    for (std::size_t i : order) {
        gone[i] = true;
        network trial;
        for (std::size_t c = 0; c < net.size(); ++c)
            if (!gone[c]) trial.push_back(net[c]);
        if (!selects(trial, in, rank)) gone[i] = false;
    }
    network kept;
    for (std::size_t c = 0; c < net.size(); ++c)
        if (!gone[c]) kept.push_back(net[c]);
    return remove_forward(reaching(kept, rank), in, rank);
}

// The smallest network found for side n, from two starts: Batcher's sort of all values, and the
// same after sorting each place across the columns.
network median_network(int n, int tries) {
    const int rank = (n * n - 1) / 2;
    const inputs in = all_inputs(n, rank);
    network across;
    for (int r = 0; r < n; ++r)
        for (auto c : batcher(n)) across.push_back({c.first * n + r, c.second * n + r});
    network whole = batcher(n * n);
    across.insert(across.end(), whole.begin(), whole.end());
    std::mt19937 rng(2027);
    network best;
    for (const network& start : {reaching(whole, rank), reaching(across, rank)}) {
        if (!selects(start, in, rank)) throw std::runtime_error("the start network does not select");
        std::vector<network> found{remove_forward(start, in, rank)};
        for (int t = 0; t < tries; ++t) found.push_back(remove_in_order(start, in, rank, rng));
        for (const network& f : found)
            if (best.empty() || f.size() < best.size()) best = f;
    }
    if (!selects(best, in, rank)) throw std::runtime_error("the network found does not select");
    return best;
}

std::string pairs_text(const network& net) {
    std::string s;
    for (std::size_t c = 0; c < net.size(); ++c) {
        s += (c % 12 == 0 ? "\n    " : " ") + std::to_string(net[c].first) + ", " + std::to_string(net[c].second) + ",";
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mediangen OUTPUT_HEADER\n");
        return 2;
    }
    std::string text =
        "// Generated by tools/mediangen; do not edit. Regenerate with\n"
        "//   mediangen vexa/filter/detail/median_networks.h\n"
        "//\n"
        "// The comparator networks of the byte median of side n = 2 to 7 (filter/morphology.h).\n"
        "// median_columns<n>::pairs sorts one column of n values (place 0 the smallest);\n"
        "// median_window<n>::pairs, given the n sorted columns of a window as values k n + r\n"
        "// (column k, place r), puts the value of rank (n^2 - 1) / 2 of the window in place\n"
        "// (n^2 - 1) / 2. Each comparator is two places (a, b), a < b: the smaller value goes to a.\n"
        "// Every network was checked by the generator on every input of zeros and ones with sorted\n"
        "// columns, which by the 0-1 principle proves it for all values.\n"
        "#ifndef VEXA_FILTER_DETAIL_MEDIAN_NETWORKS_H\n"
        "#define VEXA_FILTER_DETAIL_MEDIAN_NETWORKS_H\n\n"
        "#include <cstddef>\n\n"
        "namespace vexa_library {\n"
        "namespace detail {\n\n"
        "template <std::size_t N> struct median_columns;\n"
        "template <std::size_t N> struct median_window;\n";
    for (int n = 2; n <= 7; ++n) {
        const network columns = batcher(n), window = median_network(n, n <= 5 ? 60 : n == 6 ? 4 : 0);
        std::fprintf(stderr, "side %d: %zu comparators per column, %zu per window\n", n, columns.size(), window.size());
        const std::string N = std::to_string(n);
        text += "\ntemplate <> struct median_columns<" + N + "> {\n    static constexpr std::size_t count = " +
                std::to_string(columns.size()) + ";\n    static constexpr unsigned char pairs[2 * count] = {" +
                pairs_text(columns) + "\n    };\n};\n";
        text += "template <> struct median_window<" + N + "> {\n    static constexpr std::size_t count = " +
                std::to_string(window.size()) + ";\n    static constexpr unsigned char pairs[2 * count] = {" +
                pairs_text(window) + "\n    };\n};\n";
    }
    text += "\n}  // namespace detail\n}  // namespace vexa_library\n\n#endif\n";
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "mediangen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
