#include "Stroke.h"

#include "PixelIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

StrokeSettings clamped(StrokeSettings s)
{
    s.size = std::clamp(s.size, 1, 4000);
    s.capacity = std::clamp(s.capacity, 0, 100);
    s.sizeVary = std::clamp(s.sizeVary, 0, 100);
    s.capVary = std::clamp(s.capVary, 0, 100);
    s.step = std::clamp(s.step, 1, 1000);
    s.jitterRange = std::clamp(s.jitterRange, 0, 200);
    s.jitterLoop = std::clamp(s.jitterLoop, 1, 100);
    return s;
}

// Shifts a mask right and down by fractions of a pixel (bilinear): the mask
// grows by one pixel each way.
void shiftMask(const GreyImage& in, double fx, double fy, GreyImage& out)
{
    out.width = in.width + 1;
    out.height = in.height + 1;
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
    const int wx1 = static_cast<int>(std::lround(fx * 256.0)), wx0 = 256 - wx1;
    const int wy1 = static_cast<int>(std::lround(fy * 256.0)), wy0 = 256 - wy1;
    for (int j = 0; j < out.height; ++j) {
        const uint8_t* r0 = j < in.height ? in.row(j) : nullptr;       // source row j (weight wy0)
        const uint8_t* r1 = j >= 1 ? in.row(j - 1) : nullptr;          // source row j - 1 (weight wy1)
        uint8_t* o = out.row(j);
        for (int i = 0; i < out.width; ++i) {
            auto at = [&](const uint8_t* r, int x) { return r && x >= 0 && x < in.width ? int(r[x]) : 0; };
            const int top = at(r0, i) * wx0 + at(r0, i - 1) * wx1;
            const int bottom = at(r1, i) * wx0 + at(r1, i - 1) * wx1;
            o[i] = static_cast<uint8_t>((top * wy0 + bottom * wy1 + 32768) >> 16);
        }
    }
}

} // namespace

Stroke::Stroke(const StrokeSettings& settings, const PaintTarget& target, ZeroedBytes& coverage)
    : m_settings(clamped(settings))
    , m_scheme(m_settings.scheme, m_settings.seed * 3 + 1)
    , m_tip(m_settings.tip, m_settings.seed * 5 + 2)
    , m_painter(target, coverage, Compositor(m_settings.combine), &m_scheme, m_settings.buildUp)
    , m_placer(m_settings.step)
    , m_random(m_settings.seed * 7 + 3)
    , m_width(target.width)
    , m_height(target.height)
{
    // "Clone image fixed" shows the picked place at every dab: each dab lays
    // its colours over the ones before.
    m_painter.setRestamp(m_settings.scheme.scheme == 14 && m_scheme.positional());
    configureTip();
    updateKeep();
}

void Stroke::configureTip()
{
    // Sweeping blends each piece once; dabs that build up over the output, or
    // lay their colours over each other, stay separate dabs.
    const bool restamp = m_settings.scheme.scheme == 14 && m_scheme.positional();
    m_hair = m_tip.type() == 4;
    m_sweep = !m_hair && m_tip.round() && !m_settings.buildUp && !restamp;
    if (m_sweep)
        m_profile = m_tip.profile();
    if (m_hair)
        m_bristleProfile = SweepMask::Profile::hard(m_tip.hairBlur());
    m_bristlesReady = false;
    m_placer.setStep(spacing());
    // A swept or hair tip takes no direction from its dabs, only jittered
    // copies of it do.
    m_placer.setDirections(!(m_sweep || m_hair) || m_settings.jitterRange > 0);
}

double Stroke::spacing() const
{
    // Stamps and pump frames are laid side by side, so each impression shows.
    const int type = m_tip.type();
    if ((type == 7 || type == 9) && !m_tip.round())
        return std::max<double>(m_settings.step, m_settings.size);
    return m_settings.step;
}

const GreyImage& Stroke::grained(const GreyImage& mask, int left, int top, int cx, int cy)
{
    const GreyImage* tile = m_settings.tile && !m_settings.tile->empty() ? m_settings.tile : nullptr;
    const bool pattern = m_tip.patterned();
    if (!tile && !m_settings.chalk && !m_settings.contour && !pattern)
        return mask;
    // Grain belongs to the image, not to the dab: the same pixel always
    // takes the same grain, so the paper shows through evenly.
    if (&mask != &m_grained)
        m_grained = mask;
    m_patternRow.resize(size_t(std::max(0, m_grained.width)));
    for (int j = 0; j < m_grained.height; ++j) {
        uint8_t* row = m_grained.row(j);
        const int y = top + j;
        if (pattern)
            m_tip.patternRow(left, y, m_grained.width, m_settings.size, m_patternRow.data());
        for (int i = 0; i < m_grained.width; ++i) {
            if (!row[i])
                continue;
            const int x = left + i;
            unsigned v = row[i];
            if (pattern)
                v = v * m_patternRow[size_t(i)] / 255;
            if (tile)
                v = v * tile->row(((y % tile->height) + tile->height) % tile->height)[((x % tile->width) + tile->width) % tile->width] / 255;
            if (m_settings.chalk) {
                uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ static_cast<uint32_t>(m_settings.seed);
                h ^= h >> 15;
                h *= 0x2C1B3C6Du;
                h ^= h >> 13;
                v = v * (h & 0xFF) / 255;
            }
            row[i] = static_cast<uint8_t>(v);
        }
    }
    if (m_settings.contour)
        m_settings.contour->apply(m_grained, left, top, cx, cy);
    return m_grained;
}

void Stroke::placeStamp(const DabTip& tip, double x, double y, int capacity, const uint8_t colour[3])
{
    if (tip.mask.empty())
        return;
    // The tip's centre lands on (x, y); a fraction of a pixel left over moves
    // the tip by interpolation, so dabs follow the path between pixels.
    const double lx = x - tip.centreX;
    const double ly = y - tip.centreY;
    double ix = std::floor(lx), iy = std::floor(ly);
    double fx = lx - ix, fy = ly - iy;
    constexpr double kTiny = 1.0 / 64.0;
    if (fx > 1.0 - kTiny) { ix += 1.0; fx = 0.0; }
    if (fy > 1.0 - kTiny) { iy += 1.0; fy = 0.0; }
    if (fx < kTiny) fx = 0.0;
    if (fy < kTiny) fy = 0.0;
    const GreyImage* mask = &tip.mask;
    int left = indexOf(ix), top = indexOf(iy);
    // Only the part that can reach the surface is worked on.
    const PaintRect reach = PaintRect{left, top, left + mask->width, top + mask->height}.intersected({-1, -1, m_width + 1, m_height + 1});
    if (reach.empty())
        return;
    if (reach.width() != mask->width || reach.height() != mask->height) {
        m_cropped.width = reach.width();
        m_cropped.height = reach.height();
        m_cropped.pixels.resize(size_t(reach.width()) * size_t(reach.height()));
        for (int j = 0; j < reach.height(); ++j)
            std::copy_n(mask->row(reach.top - top + j) + (reach.left - left), reach.width(), m_cropped.row(j));
        mask = &m_cropped;
        left = reach.left;
        top = reach.top;
    }
    if (fx > 0.0 || fy > 0.0) {
        shiftMask(*mask, fx, fy, m_shifted);
        mask = &m_shifted;
    }
    const int cx = roundIndex(x), cy = roundIndex(y);
    const GreyImage& m = grained(*mask, left, top, cx, cy);
    m_painter.paintDab(m, left, top, capacity, colour, cx, cy);
}

void Stroke::paintSpray(double x, double y, int size, double fraction, int capacity, const uint8_t colour[3])
{
    // Specks fall within the tip's disc: a disc off the surface sprays nothing.
    const double reach = size / 2.0 + m_tip.sprayThickness(size) + 1.0;
    if (x < -reach || y < -reach || x > m_width + reach || y > m_height + reach)
        return;
    m_tip.spraySpecks(size, fraction, m_specks);
    const int t = m_tip.sprayThickness(size);
    GreyImage speck;
    speck.width = speck.height = t;
    speck.pixels.resize(size_t(t) * size_t(t));
    for (const BrushTip::Speck& s : m_specks) {
        std::fill(speck.pixels.begin(), speck.pixels.end(), s.level);
        const int left = roundIndex(x + s.dx - (t - 1) / 2.0);
        const int top = roundIndex(y + s.dy - (t - 1) / 2.0);
        if (left >= m_width || top >= m_height || left + t <= 0 || top + t <= 0)
            continue;
        const int cx = roundIndex(x), cy = roundIndex(y);
        const GreyImage& m = grained(speck, left, top, cx, cy);
        m_painter.paintDab(m, left, top, capacity, colour, cx, cy);
    }
}

void Stroke::sweep(double ax, double ay, double bx, double by, const Values& v, const double* joinDir, bool endCap, int level)
{
    int left = 0, top = 0;
    const PaintRect surface{0, 0, m_width, m_height};
    const SweepMask::Profile& profile = m_hair ? m_bristleProfile : m_profile;
    if (!SweepMask::renderMeasured(ax, ay, bx, by, v.radius, profile, level, joinDir, endCap, surface, m_piece, left, top, m_spans, m_length))
        return;
    const int cx = roundIndex(bx), cy = roundIndex(by);
    const GreyImage& m = grained(m_piece, left, top, cx, cy);
    m_painter.paintDab(m, left, top, v.capacity, v.colour, cx, cy, m_spans.data());
}

void Stroke::capEnd(bool always)
{
    // The round end of the path painted so far; the path going on later
    // covers it again with at least as much. While the pen moves on, a big
    // tip's end is drawn again only once the path has gone a sixteenth of
    // its radius beyond the last one: a cap costs half the tip's area.
    if (always)
        showEnd();
    if (!m_capPending || m_hair)
        return;
    if (!always && m_haveCap && m_length(m_pieceX - m_capX, m_pieceY - m_capY) < m_capValues.radius / 16.0)
        return;
    m_capPending = false;
    if (m_haveDir) {
        if (!always && holding()) {
            // Held back: an end held before is covered by the path since.
            // The region it will paint counts as touched now, as it would.
            // Where the stroke has touched all round it already, only the
            // edge it faces across can grow the region: that edge alone is
            // worked out.
            const PaintRect surface{0, 0, m_width, m_height};
            PaintRect box;
            int edge = 0;
            if (!(SweepMask::heldEndEdge(m_pieceX, m_pieceY, m_capValues.radius, m_profile, m_lastDir, surface, box, edge) &&
                  m_painter.touchToEdge(box, m_lastDir[0] > 0.0, edge, m_capValues.capacity)) &&
                SweepMask::bounds(m_pieceX, m_pieceY, m_pieceX, m_pieceY, m_capValues.radius, m_profile, 255, m_lastDir, true, surface, box))
                m_painter.touch(box, m_capValues.capacity);
            m_endHeld = true;
            m_heldValues = m_capValues;
            m_heldDir[0] = m_lastDir[0];
            m_heldDir[1] = m_lastDir[1];
        } else {
            sweep(m_pieceX, m_pieceY, m_pieceX, m_pieceY, m_capValues, m_lastDir, true, 255);
        }
        m_capX = m_pieceX;
        m_capY = m_pieceY;
        m_haveCap = true;
    }
}

bool Stroke::holding() const
{
    return m_holdEnds && m_sweep && !m_hair && !m_settings.contour && !m_scheme.positional();
}

void Stroke::holdRoundEnds(bool on)
{
    if (!on)
        showEnd();
    m_holdEnds = on;
}

bool Stroke::showEnd()
{
    if (!m_endHeld)
        return false;
    m_endHeld = false;
    sweep(m_capX, m_capY, m_capX, m_capY, m_heldValues, m_heldDir, true, 255);
    return true;
}

void Stroke::hairTo(double x, double y, const Values& v)
{
    const double size = v.radius * 2.0;
    const double thickness = std::min<double>(m_tip.hairThickness(), size);
    const double reach = std::max(0.0, size / 2.0 - thickness / 2.0);
    const auto& offsets = m_tip.hairOffsets();
    const auto& levels = m_tip.hairLevels();
    Values bristle = v;
    bristle.radius = thickness / 2.0;
    if (!m_bristlesReady) {
        // The bristles line up across the stroke once its direction is
        // known: nothing is painted across the start.
        const double dx = x - m_startX, dy = y - m_startY;
        const double length = std::hypot(dx, dy);
        if (length < std::clamp(size / 4.0, 1.0, 8.0))
            return;
        m_hairDirX = dx / length;
        m_hairDirY = dy / length;
        m_bristles.clear();
        for (double o : offsets)
            m_bristles.push_back({m_startX - o * reach * m_hairDirY, m_startY + o * reach * m_hairDirX});
        m_hairX = m_startX;
        m_hairY = m_startY;
        m_bristlesReady = true;
    }
    const double dx = x - m_hairX, dy = y - m_hairY;
    const double length = std::hypot(dx, dy);
    if (!(length > 0.0))
        return;
    const double margin = size + 2.0;
    auto misses = [&](double ax, double ay, double bx, double by) {
        return std::max(ax, bx) < -margin || std::min(ax, bx) > m_width + margin || std::max(ay, by) < -margin ||
               std::min(ay, by) > m_height + margin;
    };
    if (misses(m_hairX, m_hairY, x, y)) {
        // Nowhere near the surface: the bristles are only carried along.
        m_hairDirX = dx / length;
        m_hairDirY = dy / length;
        for (size_t i = 0; i < m_bristles.size() && i < offsets.size(); ++i)
            m_bristles[i] = {x - offsets[i] * reach * m_hairDirY, y + offsets[i] * reach * m_hairDirX};
        m_hairX = x;
        m_hairY = y;
        return;
    }
    // Short pieces, and a direction that follows the path smoothly, so the
    // bristles bend round a turn instead of jumping.
    const int pieces = std::clamp(static_cast<int>(std::ceil(length / std::max(1.5, size / 10.0))), 1, 4096);
    const double tau = std::max(2.0, size / 4.0);
    const double alpha = 1.0 - std::exp(-(length / pieces) / tau);
    for (int k = 1; k <= pieces; ++k) {
        const double qx = m_hairX + dx * k / pieces, qy = m_hairY + dy * k / pieces;
        // Pieces whose bristles cannot reach the surface only move them on.
        const bool far = misses(m_hairX + dx * (k - 1) / pieces, m_hairY + dy * (k - 1) / pieces, qx, qy);
        double ndx = m_hairDirX * (1.0 - alpha) + dx / length * alpha;
        double ndy = m_hairDirY * (1.0 - alpha) + dy / length * alpha;
        const double n = std::hypot(ndx, ndy);
        if (n > 1e-9) {
            // The row of bristles turns no faster than its outermost bristle
            // is carried along: the inner ones never run backwards (no loops
            // at tight turns) and a slow, trembling path does not swing the
            // outer ones across the stroke (no ticks).
            double turn = std::atan2(m_hairDirX * ndy - m_hairDirY * ndx, m_hairDirX * ndx + m_hairDirY * ndy);
            const double most = (length / pieces) / std::max(1.0, reach);
            turn = std::clamp(turn, -most, most);
            const double c = std::cos(turn), s = std::sin(turn);
            const double rx = m_hairDirX * c - m_hairDirY * s, ry = m_hairDirX * s + m_hairDirY * c;
            const double rn = std::hypot(rx, ry);
            m_hairDirX = rx / rn;
            m_hairDirY = ry / rn;
        }
        for (size_t i = 0; i < m_bristles.size() && i < offsets.size(); ++i) {
            const double px = qx - offsets[i] * reach * m_hairDirY;
            const double py = qy + offsets[i] * reach * m_hairDirX;
            if (!far)
                sweep(m_bristles[i].first, m_bristles[i].second, px, py, bristle, nullptr, true, levels[i]);
            m_bristles[i] = {px, py};
        }
    }
    m_hairX = x;
    m_hairY = y;
}

void Stroke::runTo(double x, double y, const Values& v, bool join)
{
    if (m_hair) {
        hairTo(x, y, v);
    } else {
        const double dx = x - m_pieceX, dy = y - m_pieceY;
        const double length = m_length(dx, dy);
        if (!(length > 0.0))
            return;
        // Pieces of one path join without their round ends: only the wedge a
        // turn opens is painted beyond the piece before.
        sweep(m_pieceX, m_pieceY, x, y, v, join && m_haveDir ? m_lastDir : nullptr, false, 255);
        m_lastDir[0] = dx / length;
        m_lastDir[1] = dy / length;
        m_haveDir = true;
        m_capPending = true;
        m_capValues = v;
    }
    m_pieceX = x;
    m_pieceY = y;
}

void Stroke::flushPiece(double x, double y)
{
    if (!m_haveValues)
        return;
    // The run of equal dabs, and the path on from the last of them, which
    // takes its values until the next dab says otherwise.
    runTo(x, y, m_values, m_behindCovered);
    m_runX = x;
    m_runY = y;
    m_behindCovered = true;
}

void Stroke::dabAt(double x, double y, double direction)
{
    int size = m_settings.size;
    if (m_settings.sizeVary)
        size = static_cast<int>(std::lround(size * (1.0 + m_settings.sizeVary / 100.0 * m_random.signedUnit())));
    if (m_settings.sizeEnvelope.active())
        size = static_cast<int>(std::lround(std::min(4000.0, size * m_settings.sizeEnvelope.factor(m_dabs))));
    size = std::max(1, size);
    int capacity = m_settings.capacity;
    if (m_settings.capVary)
        capacity = static_cast<int>(std::lround(capacity * (1.0 + m_settings.capVary / 100.0 * m_random.signedUnit())));
    if (m_settings.capacityEnvelope.active())
        capacity = static_cast<int>(std::lround(std::min(100.0, capacity * m_settings.capacityEnvelope.factor(m_dabs))));
    capacity = std::clamp(capacity, 0, 100);

    Values v;
    v.radius = size / 2.0;
    v.capacity = capacity;
    const bool inside = x >= m_keep[0] && x <= m_keep[2] && y >= m_keep[1] && y <= m_keep[3];
    const int cx = inside ? static_cast<int>(std::lround(x)) : 0;
    const int cy = inside ? static_cast<int>(std::lround(y)) : 0;
    // Off the image the colour sequence still moves on.
    m_painter.prepare(PaintRect{cx, cy, cx + 1, cy + 1}.intersected({0, 0, m_width, m_height}));
    m_scheme.dabColour(cx, cy, v.colour);
    // A scheme that reads its image per pixel paints no dab colour: without
    // a colour variation, dabs that differ only there make one run.
    if (m_scheme.positional() && m_scheme.colourVary() == 0)
        v.colour[0] = v.colour[1] = v.colour[2] = 0;

    if (m_sweep || m_hair) {
        // A held end shows under anything painted with other values.
        if (m_endHeld && !(v == m_heldValues))
            showEnd();
        if (!m_haveValues) {
            m_values = v;
            m_haveValues = true;
            if (m_sweep)
                sweep(x, y, x, y, v, nullptr, true, 255);
            m_pieceX = m_runX = x;
            m_pieceY = m_runY = y;
            m_behindCovered = m_sweep;
        } else if (v == m_values) {
            // Dabs alike make one run, swept at once.
            m_runX = x;
            m_runY = y;
        } else {
            // The run so far keeps its values; the path from its last dab to
            // this one takes this dab's values.
            if (m_runX != m_pieceX || m_runY != m_pieceY)
                runTo(m_runX, m_runY, m_values, m_behindCovered);
            // The run ends round only where the path going on is weaker.
            if (v.radius >= m_values.radius && v.capacity >= m_values.capacity)
                m_capPending = false;
            else
                capEnd(true);
            const bool covered = v.radius <= m_values.radius && v.capacity <= m_values.capacity;
            runTo(x, y, v, covered);
            m_values = v;
            m_runX = x;
            m_runY = y;
            m_behindCovered = true;
        }
        jitterAt(x, y, direction, size, v);
        ++m_dabs;
        return;
    }
    m_values = v;
    m_haveValues = true;
    if (!inside) {
        ++m_dabs;
        return;
    }
    const int type = m_tip.type();
    // Spray and star lay a share of the tip per dab, so that the stroke as a
    // whole has the tip's density at any step instead of filling in.
    const double share = std::min(1.0, double(m_settings.step) / size);
    if (type == 2) {
        paintSpray(x, y, size, share, capacity, v.colour);
    } else {
        if (type == 3)
            m_tip.setRayFraction(share);
        // The part of the tip that can land on the surface (with room for its
        // blur), around the centre.
        const double visible[4] = {-x - 18.0, -y - 18.0, m_width - x + 18.0, m_height - y + 18.0};
        placeStamp(m_tip.tip(size, direction, visible), x, y, capacity, v.colour);
    }
    jitterAt(x, y, direction, size, v);
    ++m_dabs;
}

void Stroke::jitterAt(double x, double y, double direction, int size, const Values& v)
{
    if (m_settings.jitterRange <= 0)
        return;
    // Jittered dabs lie at least max(step, size / 4) apart along the path, so
    // a step of one pixel does not pile copies on copies.
    m_jitterTravel += m_settings.step;
    if (m_jitterStarted && m_jitterTravel < std::max<double>(m_settings.step, size / 4.0))
        return;
    m_jitterStarted = true;
    m_jitterTravel = 0.0;
    const double range = m_settings.jitterRange;
    const int copies = std::min(m_settings.jitterLoop, kMaxJitterCopies);
    const double share = std::min(1.0, double(m_settings.step) / size);
    auto stampAt = [&](double px, double py) {
        // Copies far beyond the surface leave nothing.
        if (px < m_keep[0] || px > m_keep[2] || py < m_keep[1] || py > m_keep[3])
            return;
        if (m_tip.type() == 2) {
            paintSpray(px, py, size, share, v.capacity, v.colour);
            return;
        }
        const double visible[4] = {-px - 18.0, -py - 18.0, m_width - px + 18.0, m_height - py + 18.0};
        placeStamp(m_tip.tip(size, direction, visible), px, py, v.capacity, v.colour);
    };
    double px = x, py = y;
    for (int i = 0; i < copies; ++i) {
        const double jx = x + m_random.signedUnit() * range, jy = y + m_random.signedUnit() * range;
        if (m_settings.jitterConnected) {
            // Joined to the copy before by a few dabs (never more than the bound).
            const double gap = std::hypot(jx - px, jy - py);
            const int joins = std::min(kMaxJitterJoins, static_cast<int>(gap / std::max(1.0, size / 4.0)));
            for (int k = 1; k <= joins; ++k)
                stampAt(px + (jx - px) * k / (joins + 1), py + (jy - py) * k / (joins + 1));
        }
        stampAt(jx, jy);
        px = jx;
        py = jy;
    }
}

void Stroke::takeBrushValues(int size, int capacity, int sizeVary, int capVary)
{
    StrokeSettings s = m_settings;
    s.size = size;
    s.capacity = capacity;
    s.sizeVary = sizeVary;
    s.capVary = capVary;
    s = clamped(s);
    m_settings.size = s.size;
    m_settings.capacity = s.capacity;
    m_settings.sizeVary = s.sizeVary;
    m_settings.capVary = s.capVary;
    m_placer.setStep(spacing());
    updateKeep();
}

void Stroke::takeTip(const TipSettings& tip)
{
    // The path so far keeps the old tip.
    if (m_sweep || m_hair)
        flushPiece(m_pathX, m_pathY);
    capEnd(true);
    m_haveDir = false;
    m_settings.tip = tip;
    m_tip = BrushTip(tip, m_settings.seed * 5 + 2);
    configureTip();
    m_hairX = m_startX = m_pathX;
    m_hairY = m_startY = m_pathY;
}

void Stroke::updateKeep()
{
    // Dabs whose centre lies further off the image than the largest tip can
    // reach paint nothing; the placer skips them.
    const double reach = 2.0 * m_settings.size * std::max(1.0, m_settings.sizeEnvelope.maxFactor()) + 40.0;
    m_keep[0] = -reach;
    m_keep[1] = -reach;
    m_keep[2] = m_width + reach;
    m_keep[3] = m_height + reach;
}

void Stroke::begin(double x, double y, bool paintFirstDab)
{
    m_startX = m_pathX = m_pieceX = m_runX = m_hairX = x;
    m_startY = m_pathY = m_pieceY = m_runY = m_hairY = y;
    m_begun = true;
    m_smoothing = m_settings.smoothPath;
    if (m_smoothing)
        m_smoother.start(x, y);
    m_scheme.startStroke(roundIndex(x), roundIndex(y));
    m_placer.start(x, y);
    if (paintFirstDab)
        dabAt(x, y, 0.0);
}

void Stroke::segmentTo(double x, double y)
{
    if (x == m_pathX && y == m_pathY)
        return;
    m_moved = true;
    m_pending.clear();
    m_placer.lineTo(x, y, m_pending, m_keep, m_length);
    for (const auto& d : m_pending)
        dabAt(d.x, d.y, d.direction);
    if (m_sweep || m_hair)
        flushPiece(x, y);
    m_pathX = x;
    m_pathY = y;
}

void Stroke::lineTo(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (!m_begun) {
        begin(x, y, true);
        return;
    }
    if (m_dabs == 0)
        dabAt(m_startX, m_startY, 0.0);
    if (!m_smoothing) {
        segmentTo(x, y);
    } else {
        m_curve.clear();
        m_smoother.add(x, y, m_curve, m_length);
        for (const auto& p : m_curve)
            segmentTo(p.first, p.second);
    }
    capEnd(false);
}

void Stroke::end()
{
    if (!m_begun)
        return;
    capEnd(true);
    if (m_dabs == 0)
        dabAt(m_startX, m_startY, 0.0);
    const int type = m_tip.type();
    if (m_hair && !m_bristlesReady && m_haveValues) {
        // A click, or a stroke too short to have a direction: the bristles
        // leave their row across it.
        const double size = m_values.radius * 2.0;
        const double thickness = std::min<double>(m_tip.hairThickness(), size);
        const double reach = std::max(0.0, size / 2.0 - thickness / 2.0);
        double nx = 0.0, ny = 1.0;
        const double dx = m_pathX - m_startX, dy = m_pathY - m_startY;
        const double length = std::hypot(dx, dy);
        if (length > 0.0) {
            nx = -dy / length;
            ny = dx / length;
        }
        Values bristle = m_values;
        bristle.radius = thickness / 2.0;
        const auto& offsets = m_tip.hairOffsets();
        for (size_t i = 0; i < offsets.size(); ++i) {
            const double ox = offsets[i] * reach * nx, oy = offsets[i] * reach * ny;
            sweep(m_startX + ox, m_startY + oy, m_pathX + ox, m_pathY + oy, bristle, nullptr, true, m_tip.hairLevels()[i]);
        }
        return;
    }
    if (m_moved)
        return;
    // A click: the tip shows whole where it was pressed. Spray and star laid
    // only their share at the press: the rest now.
    if ((type == 2 || type == 3) && m_dabs == 1 && m_haveValues) {
        const int size = std::max(1, static_cast<int>(std::lround(m_values.radius * 2.0)));
        const double rest = 1.0 - std::min(1.0, double(m_settings.step) / size);
        if (rest > 0.0) {
            if (type == 2) {
                paintSpray(m_startX, m_startY, size, rest, m_values.capacity, m_values.colour);
            } else {
                m_tip.setRayFraction(rest);
                const double visible[4] = {-m_startX - 18.0, -m_startY - 18.0, m_width - m_startX + 18.0, m_height - m_startY + 18.0};
                placeStamp(m_tip.tip(size, 0.0, visible), m_startX, m_startY, m_values.capacity, m_values.colour);
            }
        }
    }
}

void Stroke::paintPath(const std::vector<std::pair<double, double>>& points, bool closed)
{
    if (points.empty())
        return;
    begin(points.front().first, points.front().second, true);
    m_smoothing = false;
    // One path: its pieces join, and only its end is rounded.
    for (size_t i = 1; i < points.size(); ++i)
        if (std::isfinite(points[i].first) && std::isfinite(points[i].second)) {
            segmentTo(points[i].first, points[i].second);
            if (m_pieceHook)
                m_pieceHook();
        }
    if (closed && points.size() > 2)
        segmentTo(points.front().first, points.front().second);
    end();
}
