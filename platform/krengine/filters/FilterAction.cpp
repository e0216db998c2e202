#include "FilterAction.h"

#include "ActionEffect.h"
#include "StoredImage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace kre {

namespace {

constexpr int kSchemeAlignedImage = 18;
constexpr int kSlowRendering = 1;   // filter and render each brush tip

// The effect a filter stroke reveals. It is made on demand in square tiles:
// a tile is filtered from the untouched input (reading the filter's border
// around it from the input) the first time a dab reaches it, so a stroke costs
// what it covers, and the result is the effect of the whole layer.
struct StrokeEffect {
    Surface* surface = nullptr;
    int width = 0, height = 0;
    cv::Mat effect;   // rows stored bottom-up, like the surface
    ZeroedPages memory;   // the effect's bytes (see FilterAction::finishStroke)
    std::vector<std::uint8_t> grains;   // per grain of memory: 1 backed, 2 written by this stroke
    bool accumulate = false;   // the slow rendering mode
    int reach = 0;             // how far beyond the painted part the next dabs may land
    std::unique_ptr<ActionEffect> fx;   // the action as it stood at the press
    int tile = 128;       // a tile's columns
    int tileRows = 16;    // a tile's rows
    int tilesX = 0, tilesY = 0;
    std::vector<std::uint8_t> ready;    // per tile, rows of tiles from the image's top
};

StrokeEffect& strokeEffect() {
    static StrokeEffect effect;
    return effect;
}

// What the effect's memory may keep between strokes: the grains the last
// stroke wrote, when they are no more than this.
constexpr std::size_t kKeptEffectBytes = std::size_t(8) << 20;

// Notes the grains of the effect's memory under r (stored rows) as written.
void noteEffectWritten(StrokeEffect& se, const cv::Rect& r) {
    const std::size_t grain = se.memory.grain();
    if (!grain || r.empty()) return;
    const std::size_t step = se.effect.step;
    const std::size_t first = static_cast<std::size_t>(r.y) * step + static_cast<std::size_t>(r.x) * 3;
    const std::size_t end = static_cast<std::size_t>(r.y + r.height - 1) * step + static_cast<std::size_t>(r.x + r.width) * 3;
    for (std::size_t g = first / grain; g <= (end - 1) / grain && g < se.grains.size(); ++g) se.grains[g] = 2;
}

constexpr int kStrokeTileRows = 16;

int& strokeTileSize() {
    static int size = 64;
    return size;
}

// Fills in the rows of the back copy's colour that `fx` reads to make its
// effect over `area` (image coordinates, inside the surface), and gives the
// colour as a matrix. Only those rows of it may be read: the rest may still
// be held as one value (see Surface).
cv::Mat backReadFor(Surface& s, const ActionEffect& fx, const TkreRect& area) {
    const long long h = s.height();
    const long long reach = fx.reach();
    if (reach >= (1 << 20)) {
        // A shift this far reads wherever its clamped source lands.
        s.fillBackColourRows(0, s.height());
    } else {
        // The piece an effect filters reaches `reach` rows around the area,
        // and a filter run on that piece may read as far again around it
        // (it takes its border from the image the piece lies in).
        const long long top = area.Top - 2 * reach, bottom = area.Bottom + 2 * reach;
        s.fillBackColourRows(static_cast<int>(std::max(top, 0LL)), static_cast<int>(std::min(bottom, h)));
        if (fx.action() == kreActionFilter33) {
            // A wrapped border reads the rows at the far edge.
            if (top < 0) s.fillBackColourRows(static_cast<int>(std::max(h + top, 0LL)), static_cast<int>(h));
            if (bottom > h) s.fillBackColourRows(0, static_cast<int>(std::min(bottom - h, h)));
        }
    }
    return storedMat(s.backUnfilled(), s.width(), s.height(), 3);
}

// Filters the tiles of `area` (image coordinates, inside the surface) that
// are not ready yet: tiles side by side in a row in one piece, and that run
// together with the rows of tiles below it while all of theirs are still to
// be made (a dab reaching new tiles mostly reaches a block of them), so a
// piece's rim is read once for the block.
void makeReady(StrokeEffect& se, const TkreRect& area) {
    if (!se.fx || isEmpty(area)) return;
    const int t = se.tile, th = se.tileRows;
    const int tx0 = area.Left / t, tx1 = (area.Right - 1) / t;
    const int ty0 = area.Top / th, ty1 = (area.Bottom - 1) / th;
    auto ready = [&](int tx, int ty) -> std::uint8_t& { return se.ready[static_cast<std::size_t>(ty) * se.tilesX + tx]; };
    for (int ty = ty0; ty <= ty1; ++ty) {
        int tx = tx0;
        while (tx <= tx1) {
            if (ready(tx, ty)) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end + 1 <= tx1 && !ready(end + 1, ty)) ++end;
            int last = ty;
            auto noneReady = [&](int row) {
                for (int i = tx; i <= end; ++i)
                    if (ready(i, row)) return false;
                return true;
            };
            while (last + 1 <= ty1 && noneReady(last + 1)) ++last;
            const TkreRect run{tx * t, ty * th, std::min(se.width, (end + 1) * t), std::min(se.height, (last + 1) * th)};
            const cv::Rect r = storedRect(run, se.height);
            const cv::Mat back = backReadFor(*se.surface, *se.fx, run);
            noteEffectWritten(se, r);
            cv::Mat target = se.effect(r);
            se.fx->compute(back, r, target);
            if (target.data != se.effect(r).data) target.copyTo(se.effect(r));
            for (int row = ty; row <= last; ++row)
                for (int i = tx; i <= end; ++i) ready(i, row) = 1;
            tx = end + 1;
        }
    }
}

inline unsigned div255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// One row of the effect blended into the layer by its weights (none: kept):
// out = base where the weight is 0, the effect where it is 255, between them
// in proportion. True when a byte of out changed.
inline bool blendRow(const std::uint8_t* eff, const std::uint8_t* base, std::uint8_t* out, const std::uint8_t* w, int width) {
    bool changed = false;
    for (int x = 0; x < width; ++x) {
        const unsigned k = w[x];
        if (!k) continue;
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t v = k == 255 ? eff[3 * x + c]
                                            : static_cast<std::uint8_t>(div255(base[3 * x + c] * (255 - k) + eff[3 * x + c] * k));
            changed |= out[3 * x + c] != v;
            out[3 * x + c] = v;
        }
    }
    return changed;
}

// Bounding box of the non-zero weights inside roi (stored rows).
cv::Rect weightedBox(const cv::Mat& weights, const cv::Rect& roi) {
    int left = roi.x + roi.width, right = roi.x - 1, top = roi.y + roi.height, bottom = roi.y - 1;
    for (int y = roi.y; y < roi.y + roi.height; ++y) {
        const std::uint8_t* w = weights.ptr<std::uint8_t>(y);
        int first = -1, last = -1;
        for (int x = roi.x; x < roi.x + roi.width; ++x)
            if (w[x]) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    if (right < left) return {};
    return cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

// Runs `work` (the filter writing the front copy) and builds the undo record
// over `touched`. The record takes the back copy's bytes, which the filter
// only reads, so on a large piece it is taken on a thread of its own while the
// filter runs: the same bytes, without a serial pass over the image after it.
// Whatever the filter reads of the back copy is filled in before (the record
// reads held bands without filling them in), so neither fills in anything
// while the other reads.
template <class Work>
void filterAndRecord(EngineState& e, Surface& s, const TkreRect& touched, Work work) {
    std::jthread record;
    // On a single core the record's thread only takes turns with the filter,
    // each pushing the other's rows out of the cache: then it is taken after.
    if (static_cast<long long>(width(touched)) * height(touched) >= (1 << 18) && cv::getNumberOfCPUs() > 1) {
        try {
            record = std::jthread([&e, &s, touched] { e.buildUndoRecord(s, touched); });
        } catch (const std::system_error&) {
            // No thread to be had: the record is taken after the filter.
        }
    }
    work();
    if (record.joinable())
        record.join();
    else
        e.buildUndoRecord(s, touched);
}

// Whether `fx` gives every output row from the input rows around it alone,
// the same bytes over any stripe of rows as over the whole piece: the 3x3
// modes that run row by row (not the linear one, which goes through OpenCV's
// filter).
bool rowByRow(EngineState& e, const ActionEffect& fx) {
    return fx.action() == kreActionFilter33 && e.filter33().Mode >= 1 && e.filter33().Mode <= 4;
}

// The filters of the IPP block give the same bytes over any piece of the
// image as over the whole (the stroke's tiles rely on it): a large apply of
// a median whose reach is small filters in stripes too, each reading its
// reach around it again.
constexpr int kMostStripedReach = 8;

bool stripedIpp(const ActionEffect& fx) {
    return fx.action() == kreActionFilterIpp && fx.stripedApply() && fx.reach() <= kMostStripedReach;
}

// Rows of a stripe that filters its rows and then takes the undo record over
// them: the back copy's rows it read are still in the cache when the record
// takes them. A stripe of an IPP filter (which reads `reach` rows around it
// again) is at least 32 times as high, in whole bands of 32 rows (the
// medians' bands).
int stripeRows(const TkreRect& touched, bool ipp, int reach) {
    const long long rowBytes = static_cast<long long>(width(touched)) * 3;
    const int rows = static_cast<int>(std::clamp((512LL << 10) / std::max(rowBytes, 1LL), 8LL, 256LL));
    if (!ipp) return rows;
    return (std::max({rows, 32 * reach, 32}) + 31) / 32 * 32;
}

} // namespace

bool FilterAction::handles(int action) { return ActionEffect::isFilterAction(action); }

bool FilterAction::paints(EngineState& e) {
    return handles(e.action) && ActionEffect(e, e.action).valid();
}

bool FilterAction::apply(const TkreRect* rect, int where) {
    EngineState& e = engine();
    Surface* s = e.currentBound();
    if (!s) return false;
    const TkreRect region = s->clip(rect);
    if (isEmpty(region)) return false;
    const ActionEffect fx(e, e.action);
    if (!fx.valid()) return false;

    const std::uint8_t* plane = nullptr;
    switch (where) {
    case katWholeImage: break;
    case katSelection:
        if (!e.selectionFits(*s)) return false;
        plane = e.selection;
        break;
    case katContour: plane = s->contour; break;
    case katMask: plane = s->mask; break;
    default: return false;
    }
    if (where != katWholeImage && !plane) return false;

    const int h = s->height();
    cv::Rect box = storedRect(region, h);
    cv::Mat weights;
    if (plane) {
        weights = storedMat(const_cast<std::uint8_t*>(plane), s->width(), h, 1);
        box = weightedBox(weights, box);
    }
    if (box.empty()) {
        e.buildUndoRecord(*s, TkreRect{0, 0, 0, 0});
        return false;
    }
    const TkreRect touched = imageRect(box, h);
    const cv::Mat back = backReadFor(*s, fx, touched);
    cv::Mat front = frontMat(*s);
    const bool large = static_cast<long long>(width(touched)) * height(touched) >= (1 << 18);
    if (large && (rowByRow(e, fx) || stripedIpp(fx))) {
        // Stripes of rows, each filtered (straight into the layer at full
        // strength) and then taken into the undo record, on the engine's
        // threads: one pass over the back copy instead of two (the filter's
        // and the record's).
        const TkreRect r = intersected(normalized(touched), s->bounds());
        const bool recorded = e.undo.beginCapture(*s, r, sameRect(r, s->bounds()) && !isEmpty(r));
        const int rows = stripeRows(touched, !rowByRow(e, fx), fx.reach());
        const int stripes = (box.height + rows - 1) / rows;
        std::atomic<bool> changed{false};
        cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                // Stored rows [y0, y1) of the box: image rows from touched.Bottom - y1.
                const int y0 = i * rows, y1 = std::min(box.height, y0 + rows);
                const cv::Rect part(box.x, box.y + y0, box.width, y1 - y0);
                if (weights.empty()) {
                    // Changed where the effect differs from the input.
                    cv::Mat target = front(part);
                    fx.compute(back, part, target);
                    if (target.data != front(part).data) target.copyTo(front(part));
                    const std::size_t bytes = static_cast<std::size_t>(box.width) * 3;
                    for (int y = 0; y < part.height && !changed; ++y)
                        if (std::memcmp(target.ptr(y), back.ptr(part.y + y) + 3 * box.x, bytes) != 0) changed = true;
                } else {
                    // The stripe's effect in memory the worker keeps, blended by the weights.
                    thread_local std::vector<std::uint8_t> store;
                    cv::Mat effect = keptMat(store, part.height, part.width, CV_8UC3);
                    fx.compute(back, part, effect);
                    bool any = false;
                    for (int y = 0; y < part.height; ++y)
                        any |= blendRow(effect.ptr<std::uint8_t>(y), back.ptr<std::uint8_t>(part.y + y) + 3 * box.x,
                                        front.ptr<std::uint8_t>(part.y + y) + 3 * box.x,
                                        weights.ptr<std::uint8_t>(part.y + y) + box.x, box.width);
                    if (any) changed = true;
                }
                if (recorded) e.undo.captureRows(*s, touched.Bottom - y1, touched.Bottom - y0, true);
            }
        });
        s->addPending(touched);
        return changed;
    }
    if (weights.empty()) {
        // Full strength everywhere: the effect goes straight into the layer,
        // and it changed pixels where it differs from the input.
        std::atomic<bool> differs{false};
        filterAndRecord(e, *s, touched, [&] {
            cv::Mat target = front(box);
            fx.compute(back, box, target);
            // Every filter writes into the memory it is given; should one ever
            // hand back other memory, its result still reaches the layer.
            if (target.data != front(box).data) target.copyTo(front(box));
            const std::size_t bytes = static_cast<std::size_t>(box.width) * 3;
            cv::parallel_for_(cv::Range(0, box.height), [&](const cv::Range& rows) {
                for (int y = rows.start; y < rows.end && !differs; ++y)
                    if (std::memcmp(target.ptr(y), back.ptr(box.y + y) + 3 * box.x, bytes) != 0) differs = true;
            });
        });
        s->addPending(touched);
        return differs;
    }
    // Rows are blended in parallel stripes; each stripe says whether it changed a pixel.
    std::atomic<bool> anyChange{false};
    filterAndRecord(e, *s, touched, [&] {
        cv::Mat& effect = filterScratch();
        fx.compute(back, box, effect);
        cv::parallel_for_(cv::Range(0, box.height), [&](const cv::Range& rows) {
            bool changed = false;
            for (int y = rows.start; y < rows.end; ++y)
                changed |= blendRow(effect.ptr<std::uint8_t>(y), back.ptr<std::uint8_t>(box.y + y) + 3 * box.x,
                                    front.ptr<std::uint8_t>(box.y + y) + 3 * box.x,
                                    weights.ptr<std::uint8_t>(box.y + y) + box.x, box.width);
            if (changed) anyChange = true;
        });
    });
    s->addPending(touched);
    return anyChange;
}

void FilterAction::setStrokeTileSize(int pixels) {
    // Tiles start on multiples of 64 columns, like the pieces filters read.
    strokeTileSize() = (std::clamp(pixels, 64, 1 << 20) + 63) / 64 * 64;
}

void FilterAction::prepareStroke(Surface& s, StrokeSettings& settings) {
    StrokeEffect& se = strokeEffect();
    se.surface = nullptr;
    se.fx.reset();
    EngineState& e = engine();
    if (!handles(e.action)) return;
    // Nothing is filtered yet: the dabs make their tiles ready as they reach
    // them. Fresh memory in 2 MB pages: only the parts the dabs reach cost
    // memory, at a fault per 2 MB.
    const std::size_t bytes = static_cast<std::size_t>(s.width()) * 3 * static_cast<std::size_t>(s.height());
    if (se.memory.size() != bytes) {
        se.memory = ZeroedPages();
        se.grains.clear();
        se.memory = ZeroedPages(bytes, true);
        const std::size_t grain = se.memory.grain();
        se.grains.assign(grain ? (bytes + grain - 1) / grain : 0, 0);
    }
    se.effect = cv::Mat(s.height(), s.width(), CV_8UC3, se.memory.data());
    se.fx = std::make_unique<ActionEffect>(e, e.action);
    se.surface = &s;
    se.width = s.width();
    se.height = s.height();
    se.tile = strokeTileSize();
    // Low rows of tiles: a stroke's box rarely starts or ends on a tile's
    // edge, and a tile's rows past it would be filtered for nothing.
    se.tileRows = std::min(se.tile, kStrokeTileRows);
    se.tilesX = (se.width + se.tile - 1) / se.tile;
    se.tilesY = (se.height + se.tileRows - 1) / se.tileRows;
    se.ready.assign(static_cast<std::size_t>(se.tilesX) * se.tilesY, 0);
    se.accumulate = e.render().RenderingMode == kSlowRendering;
    se.reach = std::clamp(settings.size, 1, 4000) + 8;
    SchemeSources& scheme = settings.scheme;
    scheme.scheme = kSchemeAlignedImage;
    scheme.colorVary = 0;
    scheme.sidekick = ColourView::bottomUp(se.effect.data, se.width, se.height, static_cast<int>(se.effect.step));
    settings.combine = CombineOptions{};
    if (se.accumulate) settings.buildUp = true;
}

void FilterAction::finishStroke() {
    StrokeEffect& se = strokeEffect();
    se.surface = nullptr;
    se.fx.reset();
    se.effect.release();
    se.ready.clear();
    // The grains this stroke wrote stay for the next stroke (one in the same
    // place then costs no new memory), unless they are many; those only
    // earlier strokes wrote go back to the system.
    const std::size_t grain = se.memory.grain();
    const std::size_t written = static_cast<std::size_t>(std::count(se.grains.begin(), se.grains.end(), 2));
    const bool all = written * grain > kKeptEffectBytes;
    for (std::size_t g = 0; g < se.grains.size(); ++g) {
        if (se.grains[g] == 1 || (se.grains[g] == 2 && all)) {
            se.memory.giveBack(g * grain, grain);
            se.grains[g] = 0;
        } else if (se.grains[g] == 2) {
            se.grains[g] = 1;
        }
    }
}

void FilterAction::prepareArea(Surface& s, const PaintRect& area) {
    StrokeEffect& se = strokeEffect();
    if (se.surface != &s || !se.fx || se.width != s.width() || se.height != s.height()) return;
    makeReady(se, intersected(TkreRect{area.left, area.top, area.right, area.bottom}, s.bounds()));
}

ColourView FilterAction::strokeSource(Surface& s, const ColourView& otherwise, const PaintRect& touched) {
    StrokeEffect& se = strokeEffect();
    EngineState& e = engine();
    if (!handles(e.action) || se.surface != &s || se.width != s.width() || se.height != s.height() || se.effect.empty() || !se.fx)
        return otherwise;
    if (se.accumulate && !touched.empty()) {
        // The output around what the stroke painted, filtered again: the next
        // dabs there take the filter of what is now in the image. The tiles
        // there are made first, so none is later filtered over it from the input.
        const TkreRect around = intersected(
            TkreRect{touched.left - se.reach, touched.top - se.reach, touched.right + se.reach, touched.bottom + se.reach}, s.bounds());
        if (!isEmpty(around)) {
            makeReady(se, around);
            const cv::Rect r = storedRect(around, s.height());
            cv::Mat piece;
            se.fx->compute(frontMat(s), r, piece);
            noteEffectWritten(se, r);
            piece.copyTo(se.effect(r));
        }
    }
    return ColourView::bottomUp(se.effect.data, se.width, se.height, static_cast<int>(se.effect.step));
}

} // namespace kre
