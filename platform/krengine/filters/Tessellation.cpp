#include "Tessellation.h"

#include "../EngineState.h"
#include "StoredImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace kre {

namespace {

constexpr int kMaxSites = 200000;

struct Settings {
    int display = 0, iterations = 0, startSites = 3, endSites = 3, levelError = 0, edgeType = 0, blur = 0, edgeWidth = 1;
    double fixedFactor = 2.2;
    cv::Scalar edgeColour;
};

Settings settingsOf(const TkreTessellationParams& p, int width, int height) {
    Settings s;
    s.display = p.DisplayMode >= 0 && p.DisplayMode <= 2 ? p.DisplayMode : 0;
    s.iterations = std::clamp(p.Iterations, 0, 100);
    // A cell of fewer than about nine pixels shows nothing a pixel would not.
    const int most = static_cast<int>(std::clamp<long long>(static_cast<long long>(width) * height / 9, 1, kMaxSites));
    s.startSites = std::clamp(p.StartSites, 1, most);
    s.endSites = std::clamp(p.EndSites, s.startSites, most);
    s.levelError = std::clamp(p.LevelError, 0, 255);
    s.fixedFactor = finiteClamp(p.FixedFactor, 0.1, 10.0, 2.2);
    s.edgeType = p.EdgeType >= 0 && p.EdgeType <= 3 ? p.EdgeType : 0;
    s.blur = std::clamp(p.BlurRadius, 0, 50);
    s.edgeWidth = std::clamp(p.EdgeWidth, 1, 50);
    s.edgeColour = cv::Scalar((p.EdgeColor >> 16) & 0xFF, (p.EdgeColor >> 8) & 0xFF, p.EdgeColor & 0xFF);
    return s;
}

std::uint32_t nextRandom(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

long long keyOf(float x, float y) {
    return (static_cast<long long>(std::lround(x)) << 32) ^ static_cast<long long>(static_cast<std::uint32_t>(std::lround(y)));
}

// A cell's index as a label: an int in a CV_32S matrix, or its low three bytes in a CV_8UC3
// one (the mosaic's own rows, which the cells' colours then replace in place). 0xFFFFFF is
// never a cell (there are at most kMaxSites).
constexpr int kNoCell24 = 0xFFFFFF;

cv::Scalar labelScalar(int index, int type) {
    if (type == CV_32S) return cv::Scalar(index);
    return cv::Scalar(index & 0xFF, (index >> 8) & 0xFF, (index >> 16) & 0xFF);
}

inline int label24(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

// The Voronoi cells of the sites, each pixel labelled with its site's index. labels is
// CV_32S (made here) or an CV_8UC3 matrix of the image's size given by the caller.
void voronoiLabels(const std::vector<cv::Point2f>& sites, cv::Size size, std::vector<std::vector<cv::Point2f>>* facets,
                   cv::Mat& labels) {
    cv::Subdiv2D subdiv(cv::Rect(0, 0, size.width, size.height));
    std::unordered_map<long long, int> indexOf;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        subdiv.insert(sites[i]);
        indexOf[keyOf(sites[i].x, sites[i].y)] = static_cast<int>(i);
    }
    std::vector<std::vector<cv::Point2f>> list;
    std::vector<cv::Point2f> centres;
    subdiv.getVoronoiFacetList({}, list, centres);
    const bool packed = labels.type() == CV_8UC3 && labels.size() == size;
    if (!packed) labels.create(size, CV_32S);
    const int type = labels.type();
    labels.setTo(packed ? labelScalar(kNoCell24, type) : cv::Scalar(-1));
    if (facets) facets->assign(sites.size(), {});
    std::vector<cv::Point> poly;
    for (std::size_t f = 0; f < list.size(); ++f) {
        const auto it = indexOf.find(keyOf(centres[f].x, centres[f].y));
        if (it == indexOf.end()) continue;
        poly.clear();
        for (const cv::Point2f& p : list[f]) {
            const float x = std::clamp(p.x, -1e6f, 1e6f), y = std::clamp(p.y, -1e6f, 1e6f);
            poly.emplace_back(static_cast<int>(std::lround(x * 16)), static_cast<int>(std::lround(y * 16)));
        }
        cv::fillConvexPoly(labels, poly, labelScalar(it->second, type), cv::LINE_8, 4);
        if (facets) (*facets)[static_cast<std::size_t>(it->second)] = list[f];
    }
    // Pixels that fell between two cells' rounded edges take their left neighbour's cell.
    if (packed) {
        for (int y = 0; y < labels.rows; ++y) {
            std::uint8_t* l = labels.ptr<std::uint8_t>(y);
            for (int x = 0; x < labels.cols; ++x) {
                std::uint8_t* p = l + 3 * x;
                if (label24(p) != kNoCell24) continue;
                const std::uint8_t* from = x > 0 ? p - 3 : (y > 0 ? labels.ptr<std::uint8_t>(y - 1) + 3 * x : nullptr);
                p[0] = from ? from[0] : 0;
                p[1] = from ? from[1] : 0;
                p[2] = from ? from[2] : 0;
            }
        }
        return;
    }
    for (int y = 0; y < labels.rows; ++y) {
        int* l = labels.ptr<int>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (l[x] < 0) l[x] = x > 0 ? l[x - 1] : (y > 0 ? labels.ptr<int>(y - 1)[x] : 0);
    }
}

struct CellStats {
    std::vector<double> sum;   // 3 per cell
    std::vector<int> count;
};

CellStats statsOf(const cv::Mat& input, const cv::Mat& labels, std::size_t cells) {
    CellStats st;
    st.sum.assign(cells * 3, 0.0);
    st.count.assign(cells, 0);
    const bool packed = labels.type() == CV_8UC3;
    for (int y = 0; y < input.rows; ++y) {
        const std::uint8_t* p = input.ptr<std::uint8_t>(y);
        const int* l = packed ? nullptr : labels.ptr<int>(y);
        const std::uint8_t* l24 = packed ? labels.ptr<std::uint8_t>(y) : nullptr;
        for (int x = 0; x < input.cols; ++x, p += 3) {
            const std::size_t c = static_cast<std::size_t>(packed ? label24(l24 + 3 * x) : l[x]);
            st.sum[3 * c] += p[0];
            st.sum[3 * c + 1] += p[1];
            st.sum[3 * c + 2] += p[2];
            ++st.count[c];
        }
    }
    return st;
}

cv::Vec3b meanOf(const CellStats& st, std::size_t c) {
    const double n = std::max(1, st.count[c]);
    return cv::Vec3b(static_cast<std::uint8_t>(std::lround(st.sum[3 * c] / n)), static_cast<std::uint8_t>(std::lround(st.sum[3 * c + 1] / n)),
                     static_cast<std::uint8_t>(std::lround(st.sum[3 * c + 2] / n)));
}

// The back copy's colour as a matrix. The mosaic reads every row of it, so
// every band is filled in first; those it only read go back to held once the
// mosaic is drawn (see draw).
cv::Mat inputOf(Surface& s) {
    s.fillBackColourRows(0, s.height());
    return storedMat(s.backUnfilled(), s.width(), s.height(), 3);
}

// The mosaic blurred in its own rows, a stripe at a time: each stripe is blurred from a
// copy of its rows and of the rows the kernel reaches beyond them (the rows above it as
// they were before the stripe above was written), so the picture is never copied whole.
// Every pixel takes the same rows into its sum as in one blur of the whole picture.
void blurInStripes(cv::Mat& m, int radius) {
    const cv::Size kernel(2 * radius + 1, 2 * radius + 1);
    const int stripe = std::max(256, 2 * radius);
    cv::Mat source, blurred, above;
    for (int y0 = 0; y0 < m.rows; y0 += stripe) {
        const int y1 = std::min(m.rows, y0 + stripe);
        const int top = std::max(0, y0 - radius), bottom = std::min(m.rows, y1 + radius);
        source.create(bottom - top, m.cols, m.type());
        if (y0 > top) above.copyTo(source.rowRange(0, y0 - top));
        m.rowRange(y0, bottom).copyTo(source.rowRange(y0 - top, bottom - top));
        // The rows the next stripe reaches above itself, before they are written.
        source.rowRange(std::max(y0, y1 - radius) - top, y1 - top).copyTo(above);
        cv::GaussianBlur(source, blurred, kernel, 0, 0, cv::BORDER_REPLICATE);
        blurred.rowRange(y0 - top, y1 - top).copyTo(m.rowRange(y0, y1));
    }
}

} // namespace

Tessellation& Tessellation::instance() {
    static Tessellation t;
    return t;
}

void Tessellation::buildSites(const cv::Mat& input, const TkreTessellationParams& raw) {
    const Settings st = settingsOf(raw, input.cols, input.rows);
    sites_.clear();
    std::unordered_map<long long, bool> taken;
    auto add = [&](float x, float y) {
        x = std::clamp(x, 0.0f, static_cast<float>(input.cols - 1));
        y = std::clamp(y, 0.0f, static_cast<float>(input.rows - 1));
        x = std::round(x);
        y = std::round(y);
        if (taken.emplace(keyOf(x, y), true).second) sites_.emplace_back(x, y);
    };
    // The corners keep the triangles over the whole image; they count among
    // the sites, like every other.
    const float corners[4][2] = {{0, 0}, {static_cast<float>(input.cols - 1), 0}, {0, static_cast<float>(input.rows - 1)},
                                 {static_cast<float>(input.cols - 1), static_cast<float>(input.rows - 1)}};
    for (const auto& c : corners)
        if (static_cast<int>(sites_.size()) < st.endSites) add(c[0], c[1]);
    // Start sites on a jittered grid.
    const double aspect = static_cast<double>(input.cols) / input.rows;
    const int gx = std::max(1, static_cast<int>(std::ceil(std::sqrt(st.startSites * aspect))));
    const int gy = std::max(1, (st.startSites + gx - 1) / gx);
    const float cw = static_cast<float>(input.cols) / gx, ch = static_cast<float>(input.rows) / gy;
    std::uint32_t rnd = 12345;
    for (int j = 0; j < gy && static_cast<int>(sites_.size()) < st.startSites; ++j)
        for (int i = 0; i < gx && static_cast<int>(sites_.size()) < st.startSites; ++i) {
            const float jx = (static_cast<float>(nextRandom(rnd) % 1000) / 1000.0f - 0.5f) * 0.6f;
            const float jy = (static_cast<float>(nextRandom(rnd) % 1000) / 1000.0f - 0.5f) * 0.6f;
            add((static_cast<float>(i) + 0.5f + jx) * cw, (static_cast<float>(j) + 0.5f + jy) * ch);
        }

    const int target = st.endSites;
    const int perRound = std::max(1, (st.endSites - st.startSites + std::max(1, st.iterations) - 1) / std::max(1, st.iterations));
    for (int round = 0; round < st.iterations && static_cast<int>(sites_.size()) < target; ++round) {
        cv::Mat& labels = labels_;
        voronoiLabels(sites_, input.size(), nullptr, labels);
        const std::size_t cells = sites_.size();
        const CellStats stats = statsOf(input, labels, cells);
        std::vector<double> error(cells, 0.0), worst(cells, -1.0);
        std::vector<cv::Point> worstAt(cells);
        std::vector<cv::Vec3b> mean(cells);
        for (std::size_t c = 0; c < cells; ++c) mean[c] = meanOf(stats, c);
        for (int y = 0; y < input.rows; ++y) {
            const std::uint8_t* p = input.ptr<std::uint8_t>(y);
            const int* l = labels.ptr<int>(y);
            for (int x = 0; x < input.cols; ++x, p += 3) {
                const std::size_t c = static_cast<std::size_t>(l[x]);
                const cv::Vec3b& m = mean[c];
                const double e = (std::abs(p[0] - m[0]) + std::abs(p[1] - m[1]) + std::abs(p[2] - m[2])) / 3.0;
                error[c] += e;
                if (e > worst[c]) {
                    worst[c] = e;
                    worstAt[c] = {x, y};
                }
            }
        }
        // Cells whose mean error passes the level split at their worst pixel,
        // larger cells first (the fixed factor sets how much size counts).
        std::vector<std::pair<double, std::size_t>> order;
        for (std::size_t c = 0; c < cells; ++c) {
            const double n = std::max(1, stats.count[c]);
            const double meanError = error[c] / n;
            if (meanError > st.levelError && stats.count[c] > 1)
                order.emplace_back(meanError * std::pow(n, 1.0 / st.fixedFactor), c);
        }
        if (order.empty()) break;
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        int added = 0;
        for (const auto& [priority, c] : order) {
            if (added >= perRound || static_cast<int>(sites_.size()) >= target) break;
            const std::size_t before = sites_.size();
            add(static_cast<float>(worstAt[c].x), static_cast<float>(worstAt[c].y));
            added += sites_.size() != before ? 1 : 0;
        }
        if (added == 0) break;
    }
}

void Tessellation::draw(Surface& s, const TkreTessellationParams& raw) {
    const Settings st = settingsOf(raw, s.width(), s.height());
    const cv::Mat input = inputOf(s);
    // The mosaic is made in the layer's own rows (the input is the back copy): the cells'
    // labels first, then, in place, their colours. No working image of the layer's size
    // is held beside it.
    cv::Mat result = frontMat(s);
    std::vector<std::vector<cv::Point2f>> facets;
    voronoiLabels(sites_, input.size(), &facets, result);
    const CellStats stats = statsOf(input, result, sites_.size());
    std::vector<cv::Vec3b> cellColour(sites_.size());
    for (std::size_t c = 0; c < sites_.size(); ++c) cellColour[c] = meanOf(stats, c);
    for (int y = 0; y < result.rows; ++y) {
        cv::Vec3b* r = result.ptr<cv::Vec3b>(y);
        for (int x = 0; x < result.cols; ++x)
            r[x] = cellColour[static_cast<std::size_t>(label24(reinterpret_cast<const std::uint8_t*>(r + x)))];
    }

    std::vector<cv::Vec6f> triangles;
    std::unordered_map<long long, int> siteIndex;
    for (std::size_t i = 0; i < sites_.size(); ++i) siteIndex[keyOf(sites_[i].x, sites_[i].y)] = static_cast<int>(i);
    auto vertexOf = [&](float x, float y) {
        const auto it = siteIndex.find(keyOf(x, y));
        return it == siteIndex.end() ? -1 : it->second;
    };
    if (st.display != 0) {
        cv::Subdiv2D subdiv(cv::Rect(0, 0, input.cols, input.rows));
        for (const cv::Point2f& p : sites_) subdiv.insert(p);
        std::vector<cv::Vec6f> all;
        subdiv.getTriangleList(all);
        for (const cv::Vec6f& t : all)
            if (vertexOf(t[0], t[1]) >= 0 && vertexOf(t[2], t[3]) >= 0 && vertexOf(t[4], t[5]) >= 0) triangles.push_back(t);
        // The Voronoi picture stays under the triangles, so no pixel is left unpainted.
        // Each pixel's triangle as a three-byte label (kNoCell24 for none): a Delaunay
        // triangulation of at most kMaxSites sites has far fewer triangles than that.
        cv::Mat& triLabels = triangleLabels_;
        triLabels.create(input.size(), CV_8UC3);
        triLabels.setTo(labelScalar(kNoCell24, CV_8UC3));
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            const cv::Vec6f& v = triangles[t];
            const cv::Point pts[3] = {{static_cast<int>(v[0] * 16), static_cast<int>(v[1] * 16)},
                                      {static_cast<int>(v[2] * 16), static_cast<int>(v[3] * 16)},
                                      {static_cast<int>(v[4] * 16), static_cast<int>(v[5] * 16)}};
            cv::fillConvexPoly(triLabels, pts, 3, labelScalar(static_cast<int>(t), CV_8UC3), cv::LINE_8, 4);
        }
        if (st.display == 1) {
            const CellStats triStats = [&] {
                CellStats ts;
                ts.sum.assign(triangles.size() * 3, 0.0);
                ts.count.assign(triangles.size(), 0);
                for (int y = 0; y < input.rows; ++y) {
                    const std::uint8_t* p = input.ptr<std::uint8_t>(y);
                    const std::uint8_t* l = triLabels.ptr<std::uint8_t>(y);
                    for (int x = 0; x < input.cols; ++x, p += 3)
                        if (const int t = label24(l + 3 * x); t != kNoCell24) {
                            const std::size_t c = static_cast<std::size_t>(t);
                            ts.sum[3 * c] += p[0];
                            ts.sum[3 * c + 1] += p[1];
                            ts.sum[3 * c + 2] += p[2];
                            ++ts.count[c];
                        }
                }
                return ts;
            }();
            for (int y = 0; y < result.rows; ++y) {
                const std::uint8_t* l = triLabels.ptr<std::uint8_t>(y);
                cv::Vec3b* r = result.ptr<cv::Vec3b>(y);
                for (int x = 0; x < result.cols; ++x)
                    if (const int t = label24(l + 3 * x); t != kNoCell24) r[x] = meanOf(triStats, static_cast<std::size_t>(t));
            }
        } else {
            // Gouraud: each vertex carries its cell's mean colour.
            for (std::size_t t = 0; t < triangles.size(); ++t) {
                const cv::Vec6f& v = triangles[t];
                const cv::Vec3b c0 = cellColour[static_cast<std::size_t>(vertexOf(v[0], v[1]))];
                const cv::Vec3b c1 = cellColour[static_cast<std::size_t>(vertexOf(v[2], v[3]))];
                const cv::Vec3b c2 = cellColour[static_cast<std::size_t>(vertexOf(v[4], v[5]))];
                const double det = (v[3] - v[5]) * (v[0] - v[4]) + (v[4] - v[2]) * (v[1] - v[5]);
                if (std::abs(det) < 1e-9) continue;
                const int x0 = std::max(0, static_cast<int>(std::floor(std::min({v[0], v[2], v[4]}))));
                const int x1 = std::min(result.cols - 1, static_cast<int>(std::ceil(std::max({v[0], v[2], v[4]}))));
                const int y0 = std::max(0, static_cast<int>(std::floor(std::min({v[1], v[3], v[5]}))));
                const int y1 = std::min(result.rows - 1, static_cast<int>(std::ceil(std::max({v[1], v[3], v[5]}))));
                for (int y = y0; y <= y1; ++y) {
                    const std::uint8_t* l = triLabels.ptr<std::uint8_t>(y);
                    cv::Vec3b* r = result.ptr<cv::Vec3b>(y);
                    for (int x = x0; x <= x1; ++x) {
                        if (label24(l + 3 * x) != static_cast<int>(t)) continue;
                        const double a = ((v[3] - v[5]) * (x - v[4]) + (v[4] - v[2]) * (y - v[5])) / det;
                        const double b = ((v[5] - v[1]) * (x - v[4]) + (v[0] - v[4]) * (y - v[5])) / det;
                        const double c = 1.0 - a - b;
                        for (int k = 0; k < 3; ++k)
                            r[x][k] = cv::saturate_cast<std::uint8_t>(a * c0[k] + b * c1[k] + c * c2[k]);
                    }
                }
            }
        }
    }

    // Edges.
    if (st.edgeType != 0) {
        cv::Mat brushMask;
        if (st.edgeType == 3) brushMask = cv::Mat::zeros(input.size(), CV_8U);
        const TkreBrushCommon& brush = engine().slot().common;
        const int brushWidth = std::clamp(brush.Size, 1, 50);
        auto edge = [&](cv::Point2f a, cv::Point2f b, const cv::Scalar& colour) {
            const cv::Point pa(static_cast<int>(std::lround(std::clamp(a.x, -1e6f, 1e6f) * 16)),
                               static_cast<int>(std::lround(std::clamp(a.y, -1e6f, 1e6f) * 16)));
            const cv::Point pb(static_cast<int>(std::lround(std::clamp(b.x, -1e6f, 1e6f) * 16)),
                               static_cast<int>(std::lround(std::clamp(b.y, -1e6f, 1e6f) * 16)));
            if (st.edgeType == 3)
                cv::line(brushMask, pa, pb, cv::Scalar(255), brushWidth, cv::LINE_AA, 4);
            else
                cv::line(result, pa, pb, colour, st.edgeWidth, cv::LINE_AA, 4);
        };
        auto scalarOf = [](const cv::Vec3b& c) { return cv::Scalar(c[0], c[1], c[2]); };
        if (st.display == 0) {
            for (std::size_t c = 0; c < facets.size(); ++c) {
                const auto& f = facets[c];
                const cv::Point2f& site = sites_[c];
                const cv::Scalar colour = st.edgeType == 1 ? st.edgeColour
                                                           : scalarOf(input.at<cv::Vec3b>(static_cast<int>(site.y), static_cast<int>(site.x)));
                for (std::size_t i = 0; i < f.size(); ++i) edge(f[i], f[(i + 1) % f.size()], colour);
            }
        } else {
            for (const cv::Vec6f& t : triangles) {
                const cv::Point2f p[3] = {{t[0], t[1]}, {t[2], t[3]}, {t[4], t[5]}};
                for (int i = 0; i < 3; ++i) {
                    const cv::Vec3b ca = cellColour[static_cast<std::size_t>(vertexOf(p[i].x, p[i].y))];
                    const cv::Vec3b cb = cellColour[static_cast<std::size_t>(vertexOf(p[(i + 1) % 3].x, p[(i + 1) % 3].y))];
                    const cv::Scalar mix((ca[0] + cb[0]) / 2.0, (ca[1] + cb[1]) / 2.0, (ca[2] + cb[2]) / 2.0);
                    edge(p[i], p[(i + 1) % 3], st.edgeType == 1 ? st.edgeColour : mix);
                }
            }
        }
        if (st.edgeType == 3) {
            // The brush's colour laid on through the edge mask at its capacity.
            const int capacity = std::clamp(brush.Capacity, 0, 100);
            const std::uint32_t pc = brush.PrimaryColor;
            const int colour[3] = {static_cast<int>((pc >> 16) & 0xFF), static_cast<int>((pc >> 8) & 0xFF), static_cast<int>(pc & 0xFF)};
            for (int y = 0; y < result.rows; ++y) {
                const std::uint8_t* m = brushMask.ptr<std::uint8_t>(y);
                std::uint8_t* r = result.ptr<std::uint8_t>(y);
                for (int x = 0; x < result.cols; ++x) {
                    const int k = m[x] * capacity / 100;
                    if (!k) continue;
                    for (int c = 0; c < 3; ++c) r[3 * x + c] = static_cast<std::uint8_t>((r[3 * x + c] * (255 - k) + colour[c] * k + 127) / 255);
                }
            }
        }
    }
    if (st.blur > 0) blurInStripes(result, st.blur);
    s.addPending(s.bounds());
    // The working images of a large photo are big; none is held between calls,
    // nor the back copy's bands filled in only to be read.
    s.releaseUnwritten();
    labels_.release();
    triangleLabels_.release();
    small_.release();
}

bool Tessellation::run(Surface& s, const TkreTessellationParams& p) {
    // Sites are placed on a copy of at most about 600000 pixels: where a cell
    // strays from its mean shows as well there, and a large photo is ready
    // while the painter waits. The mosaic is drawn at full size.
    const cv::Mat input = inputOf(s);
    const double scale = std::min(1.0, std::sqrt(600000.0 / (static_cast<double>(input.cols) * input.rows)));
    if (scale < 1.0) {
        cv::Mat& small = small_;
        cv::resize(input, small, cv::Size(), scale, scale, cv::INTER_AREA);
        TkreTessellationParams scaled = p;
        buildSites(small, scaled);
        const float sx = static_cast<float>(input.cols - 1) / static_cast<float>(std::max(1, small.cols - 1));
        const float sy = static_cast<float>(input.rows - 1) / static_cast<float>(std::max(1, small.rows - 1));
        std::vector<cv::Point2f> full;
        std::unordered_map<long long, bool> taken;
        for (const cv::Point2f& q : sites_) {
            const cv::Point2f f(std::round(q.x * sx), std::round(q.y * sy));
            if (taken.emplace(keyOf(f.x, f.y), true).second) full.push_back(f);
        }
        sites_ = std::move(full);
    } else {
        buildSites(input, p);
    }
    surface_ = &s;
    surfaceId_ = s.id();
    width_ = s.width();
    height_ = s.height();
    draw(s, p);
    return true;
}

bool Tessellation::redraw(Surface& s, const TkreTessellationParams& p) {
    if (sites_.empty() || surface_ != &s || surfaceId_ != s.id() || width_ != s.width() || height_ != s.height()) return false;
    draw(s, p);
    return true;
}

} // namespace kre
