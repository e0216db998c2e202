// Text painted with the brush through the real page: the text items of the shape menu, the
// text settings, drags with modifiers, the engine's apply through the text's mask, and the
// layer's undo.
#include "../document/StepHeldOnce.h"
#include "PageProgram.h"
#include "actions/TActionShapeText.h"
#include "document/structTextSettings.h"

#include <QFontDatabase>
#include <gtest/gtest.h>

namespace {

// The text shape as the factory makes it, keeping a copy of each mask it renders and of
// the text object as it was rendered.
class CapturingText : public TActionShapeText {
public:
    using TActionShapeText::TActionShapeText;
    // Hands the real mask on unchanged, so the shape paints as it would without this class. The
    // copies have to be taken here because the text object is removed by the time the release
    // returns, and a test could no longer read its text or font height.
    TIEBitmap* renderTextToMask(int margin) override {
        TIEBitmap* m = TActionShapeText::renderTextToMask(margin);
        ++Masks;
        if (m) {
            Mask.Assign(*m);
            Bound = BoundRect;
            if (const TIEVectObject* o = TextView->Object(VectObject)) {
                Text = o->Text;
                FontHeight = o->FontHeight;
            }
        }
        return m;
    }
    // Counts every call, also one that yields no mask; the fields below keep what the last
    // successful rendering left.
    int Masks = 0;
    TIEBitmap Mask;
    TRect Bound{0, 0, 0, 0};
    QString Text;
    int FontHeight = 0;
};

// The page program with fixed text settings. The font height of -27 and the box sizes expected
// further down follow from this bold 20 point font.
struct TextProgram : PageProgram {
    // Points into the window's data keeper, so a change made here reaches the shape under test.
    structTextSettings* settings;
    explicit TextProgram(int width = 320, int height = 200) : PageProgram(width, height) {
        settings = w->dataKeeper->TextSettings;
        *settings->Font = QFont(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
        settings->Text = QStringLiteral("Quill");
    }
    // Lets the menu and the factory build their shape first, then puts a capturing one in its
    // place with the same cursor and preview pen. The new shape is given the container that is
    // current now, so a test that switches layers has to do so before calling this.
    CapturingText* mode(int tag) {
        EXPECT_TRUE(trigger(w->menuHolder->popShapeClassic, tag)) << tag;
        auto* made = dynamic_cast<TActionShapeText*>(page->CurrentAction->GetSubAction());
        EXPECT_NE(made, nullptr);
        auto* s = new CapturingText(page->CurrentContainer, w->dataKeeper);
        s->CursorId = made ? made->CursorId : 0;
        s->PreviewPenWidth = made ? made->PreviewPenWidth : 0;
        page->CurrentAction->SetSubAction(s);
        return s;
    }
    // Every changed pixel lies where the mask is set, and every full mask pixel changed.
    void expectPaintedThroughMask(const CapturingText& s, const std::vector<std::uint8_t>& before) const {
        // The pixels are compared as packed rows of three bytes. The mask covers only Bound, whose
        // right and bottom edges are exclusive, so a layer point is shifted by Bound's corner
        // before the mask is read, and a point outside counts as 0. Soft edge pixels with values
        // between 0 and 255 may change or not; only the two extremes are strict.
        const std::vector<std::uint8_t> now = pixels();
        const int w = layer()->Width, h = layer()->Height;
        int changed = 0, full = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = (std::size_t(y) * w + x) * 3;
                const bool diff = now[i] != before[i] || now[i + 1] != before[i + 1] || now[i + 2] != before[i + 2];
                const bool in = x >= s.Bound.Left && x < s.Bound.Right && y >= s.Bound.Top && y < s.Bound.Bottom;
                const int m = in ? s.Mask.ScanLine(y - s.Bound.Top)[x - s.Bound.Left] : 0;
                changed += diff;
                full += m == 255;
                if (diff) {
                    EXPECT_GT(m, 0) << "changed outside the text at " << x << "," << y;
                }
                if (m == 255) {
                    EXPECT_TRUE(diff) << "unpainted inside the text at " << x << "," << y;
                }
                // Stops at the first bad pixel instead of reporting thousands. HasFailure also
                // sees failures from earlier in the same test, in which case the scan ends after
                // one pixel.
                if (::testing::Test::HasFailure()) return;
            }
        // Without these floors an empty mask over an unchanged layer would pass the loop above.
        EXPECT_GT(changed, 50);
        EXPECT_GT(full, 20);
    }
    // The bounding box of the changed pixels.
    QRect changedSince(const std::vector<std::uint8_t>& before) const {
        const std::vector<std::uint8_t> now = pixels();
        QRect r;
        // The byte index divided by 3 is the pixel index, which gives column and row: on a layer
        // 320 wide, byte 1000 is pixel 333, at x 13 and y 1. The rectangle starts out null, and
        // uniting with a null rectangle yields the other one, so the first changed pixel sets the
        // box. With no change it stays null.
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != before[i]) r |= QRect(int(i / 3) % layer()->Width, int(i / 3) / layer()->Width, 1, 1);
        return r;
    }
};

} // namespace

TEST(TextShapes, TheFactoryMakesOneTextShapeForTheFourModesWithItsCursorAndPen) {
    TextProgram p;
    const struct {
        int mode, cursor, pen;
    } cases[] = {{14, 2007, 0}, {15, 2009, 0}, {16, 2007, 0}, {17, 2008, 4}};
    // Holds the shape made for mode 14, so the loop can tell that the other text modes reuse this
    // object and only switch its cursor and pen width.
    TActionBasic* first = nullptr;
    for (const auto& c : cases) {
        ASSERT_TRUE(p.trigger(p.w->menuHolder->popShapeClassic, c.mode));
        TActionBasic* s = p.page->CurrentAction->GetSubAction();
        ASSERT_EQ(s->ClassName(), QStringLiteral("TActionShapeText")) << c.mode;
        if (!first) first = s;
        EXPECT_EQ(s, first) << c.mode;
        EXPECT_EQ(s->CursorId, c.cursor) << c.mode;
        EXPECT_EQ(s->PreviewPenWidth, c.pen) << c.mode;
    }
}

TEST(TextShapes, EachModePaintsThroughItsOwnMaskAndUndoesExactly) {
    struct Case {
        int mode;
        const char* name;
        bool offsetLayer;
        QPoint press;
        // The points the pointer passes after the press, each leg starting where the last one
        // ended. An empty list means press and release in one place.
        std::vector<QPoint> drag;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        {14, "text", false, {150, 80}, {{170, 100}}, {}},
        {14, "text turned with Ctrl", false, {150, 90}, {{160, 80}, {170, 70}}, Qt::ControlModifier},
        {14, "text half outside the image", false, {40, 60}, {}, {}},
        {14, "text on an offset layer", true, {120, 80}, {{130, 90}}, {}},
        {15, "shaped text", false, {200, 120}, {{230, 120}}, Qt::ControlModifier},
        {16, "memo", false, {300, 180}, {}, {}},
        {17, "curved text on a guide", false, {20, 150}, {{80, 60}, {160, 40}, {240, 60}, {300, 150}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextProgram p;
        if (c.mode == 16) {
            *p.settings->MemoLines = {QStringLiteral("Lorem"), QStringLiteral("ipsum dolor"), QStringLiteral("sit")};
            *p.settings->Font = QFont(QStringLiteral("DejaVu Sans"), 14);
        }
        if (c.offsetLayer) {
            TImageEnVect* v = p.view();
            const int index = v->LayersAdd(ielkImage);
            auto* layer = new TImageContainer();
            layer->CreateQuillmoorImage(200, 150, clWhite, false, v);
            v->Layers(index)->UserData = reinterpret_cast<std::intptr_t>(new int(0));
            // The layer's corner sits at (60, 30), so the release at page point (130, 90) is layer
            // point (70, 60). The mask and the pixels are compared in layer coordinates, so text
            // placed without this offset would miss them.
            v->Layers(index)->PosX = 60;
            v->Layers(index)->PosY = 30;
            p.page->NewLayer(layer);
            p.page->SetContainer(index);
            QApplication::processEvents();
            ASSERT_EQ(p.page->CurrentContainer, layer);
        }
        CapturingText* s = p.mode(c.mode);
        const std::vector<std::uint8_t> before = p.pixels();
        p.press(c.press.x(), c.press.y(), c.mods);
        QPoint last = c.press;
        for (const QPoint& q : c.drag) {
            p.drag(last, q, c.mods);
            last = q;
        }
        // The preview object exists while the button is down; the checks after the release prove
        // that it is gone again.
        EXPECT_GE(p.objectsNamed(QString()), 1);
        p.release(last.x(), last.y(), c.mods);
        // -99 is the handle value for no object, for the text and for the guide alike.
        EXPECT_EQ(s->VectObject, -99);
        EXPECT_EQ(s->CurveObject, -99);
        EXPECT_EQ(p.view()->ObjectsCount(), 0);
        // Moves only change the preview: the mask is rendered once, at the release.
        ASSERT_EQ(s->Masks, 1);
        ASSERT_FALSE(s->Mask.IsEmpty());
        p.expectPaintedThroughMask(*s, before);
        if (c.mode == 14 && c.drag.empty()) {
            // Half outside: clipped at the image's left edge; its bottom-right at the press.
            EXPECT_EQ(s->Bound.Left, 0);
            const QRect r = p.changedSince(before);
            EXPECT_EQ(r.left(), 0);
            // The text's bottom-right corner is at the press point (40, 60), so no ink may lie
            // past it, and whatever reached left of column 0 is lost.
            EXPECT_LE(r.right(), 40);
            EXPECT_LE(r.bottom(), 60);
        }
        // No glyph cut by the bound (where the image did not cut it).
        if (s->Bound.Left > 0 && s->Bound.Right < p.layer()->Width) {
            // Ink in the first or last mask column would mean that the bound was too narrow for
            // the glyphs. Turned and curved text is where this is most easily missed.
            for (int y = 0; y < s->Mask.Height(); ++y) {
                EXPECT_EQ(s->Mask.ScanLine(y)[0], 0);
                EXPECT_EQ(s->Mask.ScanLine(y)[s->Mask.Width() - 1], 0);
            }
        }
        EXPECT_GE(p.layer()->UndoCount(), 1);
        EXPECT_TRUE(stepHeldOnce(p.layer()));
        p.undoByKey();
        EXPECT_EQ(p.pixels(), before);
    }
}

TEST(TextShapes, PlacingAndDraggingFollowTheSettings) {
    // A press and release without moving: bottom-right corner at the press point.
    {
        TextProgram p;
        CapturingText* s = p.mode(14);
        p.press(200, 100);
        // The handle is copied because the release sets VectObject back to -99.
        const int h = s->VectObject;
        EXPECT_EQ(p.view()->ObjLeft(h) + p.view()->ObjWidth(h), 200);
        EXPECT_EQ(p.view()->ObjTop(h) + p.view()->ObjHeight(h), 100);
        EXPECT_EQ(p.view()->ObjFontHeight(h), -27);   // 20 points at 96 pixels per inch
        EXPECT_EQ(p.view()->ObjKind(h), iekTEXT);
        p.release(200, 100);
    }
    // Border: off gives margin 0 and no border; on with 5 a border pen of 5.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        TextProgram p;
        p.settings->BorderOn = on;
        p.settings->Border = 5;
        CapturingText* s = p.mode(14);
        const std::vector<std::uint8_t> before = p.pixels();
        p.press(200, 100);
        const int h = s->VectObject;
        // The right and bottom edges are the press point itself. The box is read now, since its
        // object does not outlive the release.
        const TRect box(p.view()->ObjLeft(h), p.view()->ObjTop(h), 200, 100);
        EXPECT_EQ(p.view()->ObjPenWidth(h), on ? 5 : 1);
        p.release(200, 100);
        // The box's corner is ink only with a border.
        EXPECT_EQ(p.painted(box.Left + 1, box.Top + 1), on);
        p.expectPaintedThroughMask(*s, before);
    }
    // An italic font: the text carries one more space.
    {
        TextProgram p;
        p.settings->Font->setItalic(true);
        p.settings->Text = QStringLiteral("  abc  ");
        CapturingText* s = p.mode(14);
        p.press(200, 100);
        // The blanks at both ends are trimmed before the one space is added; otherwise three
        // spaces would follow the letters.
        EXPECT_EQ(s->TextString, QStringLiteral("abc "));
        EXPECT_EQ(p.view()->ObjText(s->VectObject), QStringLiteral("abc "));
        p.release(200, 100);
    }
    // A memo of 5, 9 and 9 characters: the second line sets the width; four line heights.
    {
        TextProgram p;
        *p.settings->MemoLines = {QStringLiteral("aaaaa"), QStringLiteral("WWWWWWWWW"), QStringLiteral("iiiiiiiii")};
        CapturingText* s = p.mode(16);
        p.press(300, 180);
        const int h = s->VectObject;
        QFont f(QStringLiteral("DejaVu Sans"));
        // 20 points at 96 pixels per inch are 26.7 pixels, rounded to 27, so these metrics match
        // the font that the shape uses.
        f.setPixelSize(27);
        f.setBold(true);
        const QFontMetricsF fm(f);
        // The second and third lines tie at 9 characters. Had the later one won, the box would be
        // as narrow as a row of i and would cut the W line. One space is added to the measured
        // line.
        EXPECT_EQ(p.view()->ObjWidth(h), int(std::ceil(fm.horizontalAdvance(QStringLiteral("WWWWWWWWW ")))));
        // Three lines of text and one line height to spare.
        EXPECT_EQ(p.view()->ObjHeight(h), 4 * int(std::ceil(fm.height())));
        EXPECT_EQ(p.view()->ObjKind(h), iekMEMO);
        p.release(300, 180);
    }
    // Shaped text dragged with Ctrl 30 pixels to the right: 180 to 210 degrees.
    {
        TextProgram p;
        CapturingText* s = p.mode(15);
        p.press(150, 120, Qt::ControlModifier);
        EXPECT_EQ(s->CurveDegrees, 180.0);
        p.drag({150, 120}, {180, 120}, Qt::ControlModifier);
        // One degree for each pixel of horizontal movement, counted from 180.
        EXPECT_EQ(s->CurveDegrees, 210.0);
        EXPECT_EQ(p.view()->Object(s->VectObject)->CurveDegrees, 210.0);
        const int left = p.view()->ObjLeft(s->VectObject), top = p.view()->ObjTop(s->VectObject);
        const int width = p.view()->ObjWidth(s->VectObject), height = p.view()->ObjHeight(s->VectObject);
        p.release(180, 120, Qt::ControlModifier);
        EXPECT_EQ(s->Masks, 1);
        // Painted without the frame of its box: its edges are not inked all along.
        int top_inked = 0, bottom_inked = 0;
        for (int x = left; x < left + width; ++x) {
            top_inked += p.painted(x, top);
            bottom_inked += p.painted(x, top + height - 1);
        }
        // A frame along the box would ink every column of its top and bottom rows, making the
        // count equal to the width.
        EXPECT_LT(top_inked, width);
        EXPECT_LT(bottom_inked, width);
    }
    // Shaped text bent with Ctrl either way paints the whole text, with as much ink as
    // unbent, wherever the drag takes its degrees.
    {
        struct Case {
            int dx;
            double degrees;
        };
        // Set by the first case, which has no bend, and used as the measure for the others, so
        // that case has to stay first.
        int unbent = 0;
        // The degrees are 180 + dx without wrapping or clamping: -300 gives -120 and 150 gives
        // 330.
        for (const Case c : {Case{0, 180.0}, Case{150, 330.0}, Case{-300, -120.0}, Case{-170, 10.0}}) {
            SCOPED_TRACE(c.dx);
            TextProgram p(700, 300);
            CapturingText* s = p.mode(15);
            const std::vector<std::uint8_t> before = p.pixels();
            p.press(400, 150, Qt::ControlModifier);
            // Multiplying before dividing makes the tenth step land exactly on dx, so the integer
            // steps lose nothing in the end.
            for (int step = 1; step <= 10; ++step) p.move(400 + c.dx * step / 10, 150, Qt::ControlModifier);
            EXPECT_EQ(s->CurveDegrees, c.degrees);
            p.release(400 + c.dx, 150, Qt::ControlModifier);
            ASSERT_EQ(s->Masks, 1);
            int inked = 0;
            for (int y = 0; y < s->Mask.Height(); ++y)
                for (int x = 0; x < s->Mask.Width(); ++x) inked += s->Mask.ScanLine(y)[x] == 255;
            if (c.dx == 0) unbent = inked;
            // Only full mask pixels were counted, and bending may turn some of them into soft
            // edges, hence the 15 percent of slack. The comparison is strict, so the unbent case
            // also fails if it has no ink at all.
            EXPECT_GT(inked, unbent * 85 / 100);
            p.expectPaintedThroughMask(*s, before);
        }
    }
    // Shift-scaling grows the font; below four pixels the text moves instead.
    {
        TextProgram p;
        CapturingText* s = p.mode(14);
        p.press(200, 100, Qt::ShiftModifier);
        const int h = s->VectObject;
        p.drag({200, 100}, {200, 120}, Qt::ShiftModifier);
        // Heights are negative, so a smaller number is a larger font: dragging down by 20 made it
        // grow.
        EXPECT_LT(p.view()->ObjFontHeight(h), -27);
        // Puts the font at its lower limit directly. The next move goes up by 10 and would shrink
        // it further, so the height must hold and the text must follow the pointer by those 10
        // pixels.
        p.view()->SetObjFontHeight(h, -4);
        const int left = p.view()->ObjLeft(h), top = p.view()->ObjTop(h);
        p.move(200, 110, Qt::ShiftModifier);
        EXPECT_EQ(p.view()->ObjFontHeight(h), -4);
        EXPECT_EQ(p.view()->ObjLeft(h), left);
        EXPECT_EQ(p.view()->ObjTop(h), top - 10);
        p.release(200, 110, Qt::ShiftModifier);
    }
}

TEST(TextShapes, CurvedTextRepeatsAdjustsAndClosesItsGuide) {
    // Repeat: as many copies as half the guide's length holds.
    {
        TextProgram p(1100, 200);
        p.settings->CurveMode = 2;
        p.settings->Text = QStringLiteral("ab");
        CapturingText* s = p.mode(17);
        p.press(50, 100);
        // The width of a single "ab", read before the release replaces the text with its copies.
        const int tw = p.view()->ObjWidth(s->VectObject);
        ASSERT_GT(tw, 0);
        EXPECT_NE(s->CurveObject, -99);
        p.drag({50, 100}, {1050, 100});
        p.release(1050, 100);
        // The guide is 1000 long and half of it is to be filled: with a text 40 wide that would be
        // floor(500 / 40) = 12 copies.
        const int k = int(std::floor(1000 * 0.5 / tw));
        // With a single copy the joined text would equal the original and prove nothing.
        ASSERT_GE(k, 2);
        QStringList copies;
        for (int i = 0; i < k; ++i) copies << QStringLiteral("ab");
        EXPECT_EQ(s->Text, copies.join(QLatin1Char(' ')));
    }
    // Adjust: the font follows the guide.
    {
        TextProgram p;
        p.settings->CurveMode = 1;
        p.settings->CurveAF = 0.7f;
        CapturingText* s = p.mode(17);
        p.press(20, 100);
        p.drag({20, 100}, {300, 100});
        p.release(300, 100);
        // The height captured at rendering has to differ from the -27 of the settings, which shows
        // that the guide's length went into it.
        EXPECT_NE(s->FontHeight, -27);
        EXPECT_LT(s->FontHeight, -4);
    }
    // A closed spline guide paints too, and the guide stops growing at its buffer's end.
    {
        TextProgram p;
        p.settings->CurveSpline = 1;
        p.settings->CurveClosed = 1;
        CapturingText* s = p.mode(17);
        const std::vector<std::uint8_t> before = p.pixels();
        p.press(60, 100);
        p.drag({60, 100}, {160, 30});
        p.drag({160, 30}, {260, 100});
        p.drag({260, 100}, {160, 170});
        p.release(160, 170);
        ASSERT_EQ(s->Masks, 1);
        p.expectPaintedThroughMask(*s, before);
    }
    {
        TextProgram p;
        CapturingText* s = p.mode(17);
        p.press(10, 10);
        p.move(12, 10);
        // A guide that has all but filled its buffer.
        for (int i = 0; i < TActionShapeText::MaxCurvePoints; ++i) s->CurvePoints[std::size_t(i)] = TPoint(10 + i % 200, 10 + i / 1000);
        // Leaves room for three more points, so the ten moves below run into the limit.
        s->CurveCount = TActionShapeText::MaxCurvePoints - 5;
        for (int i = 0; i < 10; ++i) p.move(20 + i, 20);
        // Once the count stands at two below the maximum, further moves no longer raise it but
        // overwrite the point at that index. That point therefore ends at the last move, x = 20 +
        // 9 = 29.
        EXPECT_EQ(s->CurveCount, TActionShapeText::MaxCurvePoints - 2);
        EXPECT_EQ(s->CurvePoints[std::size_t(s->CurveCount)], TPoint(29, 20));
        p.release(11, 11);
        EXPECT_EQ(p.view()->ObjectsCount(), 0);
    }
}

TEST(TextShapes, NothingToPaintLeavesNoStepAndNoObject) {
    struct Case {
        const char* name;
        int mode;
        // Applied to the settings before the shape is made, so the shape never sees the default
        // text.
        std::function<void(structTextSettings&)> set;
        QPoint press, release;
    };
    // The zero-width rows use U+200B, which Qt does not treat as white space. Trimming leaves it
    // in place, so this text is not blank and turns out to have nothing to paint only once it is
    // measured or rendered. These rows reach a later exit than the blank ones.
    const Case cases[] = {
        {"blank text", 14, [](structTextSettings& t) { t.Text = QStringLiteral("   "); }, {100, 100}, {100, 100}},
        {"empty memo", 16, [](structTextSettings& t) { t.MemoLines->clear(); }, {100, 100}, {100, 100}},
        {"memo of blank lines", 16, [](structTextSettings& t) { *t.MemoLines = {QString(), QStringLiteral("  ")}; },
         {100, 100}, {100, 100}},
        {"curved text without a guide", 17, [](structTextSettings&) {}, {100, 100}, {100, 100}},
        {"text wholly outside the image", 14, [](structTextSettings&) {}, {100, 100}, {-400, -300}},
        {"zero-width text", 14, [](structTextSettings& t) { t.Text = QString(QChar(0x200B)); }, {100, 100}, {100, 100}},
        {"zero-width shaped text", 15, [](structTextSettings& t) { t.Text = QString(QChar(0x200B)); }, {100, 100},
         {100, 100}},
        {"zero-width curved text", 17, [](structTextSettings& t) { t.Text = QString(QChar(0x200B)); }, {20, 100},
         {200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextProgram p;
        c.set(*p.settings);
        CapturingText* s = p.mode(c.mode);
        const std::vector<std::uint8_t> before = p.pixels();
        const int undo = p.layer()->UndoCount();
        p.press(c.press.x(), c.press.y());
        // A case with equal points gets no move at all, which is what leaves the curved text
        // without a guide.
        if (c.release != c.press) p.drag(c.press, c.release);
        p.release(c.release.x(), c.release.y());
        EXPECT_EQ(p.pixels(), before);
        EXPECT_EQ(p.layer()->UndoCount(), undo);
        EXPECT_EQ(p.view()->ObjectsCount(), 0);
        EXPECT_EQ(s->VectObject, -99);
    }
}

TEST(TextShapes, TurningWithoutDistanceOrBeyondItKeepsTheAngle) {
    TextProgram p;
    CapturingText* s = p.mode(14);
    p.press(200, 100, Qt::ControlModifier);
    // Back onto the press point: no distance.
    p.move(201, 100, Qt::ControlModifier);
    // The move away and back makes a real step that ends at distance 0 from the press point, where
    // an angle worked out from the distance would divide by zero.
    p.move(200, 100, Qt::ControlModifier);
    EXPECT_EQ(s->TextAngle, 0.0);
    // Straight up 40 pixels at 40 pixels' distance: a quarter turn.
    p.move(200, 60, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(s->TextAngle, 90.0);
    // A step of 35 pixels at 5 pixels' distance: beyond it, the angle stays.
    p.move(200, 95, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(s->TextAngle, 90.0);
    // A step of 35 at a distance of 5 gives a ratio of 7, which has no arcsine. A NaN taken into
    // the angle would stay there for the rest of the drag and reach the preview object.
    EXPECT_TRUE(std::isfinite(p.view()->ObjFontAngle(s->VectObject)));
    p.release(200, 95, Qt::ControlModifier);
}

TEST(TextShapes, TheReleaseRecordsItsStepAlsoWithUndoRecordingOffAndTheModeIsTakenAtThePress) {
    TextProgram p;
    p.w->dataKeeper->RenderParams->RecordUndo = false;
    CapturingText* s = p.mode(14);
    const std::vector<std::uint8_t> before = p.pixels();
    p.press(200, 100);
    // The mode changes under the drag: the text stays a text.
    p.w->dataKeeper->DrawParams->DrawingMode = 17;
    // From here on the settings name the curved mode, while the press began a plain text and no
    // guide. A release that read the mode again would go looking for one.
    p.drag({200, 100}, {220, 110});
    p.release(220, 110);
    EXPECT_EQ(s->Masks, 1);
    EXPECT_EQ(p.view()->ObjectsCount(), 0);
    EXPECT_NE(p.pixels(), before);
    EXPECT_GE(p.layer()->UndoCount(), 1);
    p.undoByKey();
    EXPECT_EQ(p.pixels(), before);
}

TEST(TextShapes, AShapeDroppedMidDragTakesItsObjectsWithIt) {
    TextProgram p;
    p.mode(17);
    p.press(50, 50);
    p.drag({50, 50}, {120, 80});
    // The text and its guide.
    EXPECT_EQ(p.view()->ObjectsCount(), 2);
    p.page->FreeCurrentAction();
    EXPECT_EQ(p.view()->ObjectsCount(), 0);
    // The button still comes up after its action is gone, and this release has to pass without a
    // shape to receive it.
    p.release(120, 80);
}

TEST(TextShapes, FontHeightsStayBetweenOnePixelAndTheRenderersCap) {
    const struct {
        double points;
        int pixels;
    } cases[] = {{20, -27}, {48, -64}, {400, -533}, {0.2, -1}, {5000, -4000}};
    // Pixels are points * 96 / 72, rounded and negated: 400 points give 533.3 and so -533. 0.2
    // points would round to 0 and are held at 1 pixel, and 5000 points would be 6667 and are held
    // at 4000.
    for (const auto& c : cases) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(c.points);
        EXPECT_EQ(TActionShapeText::FontHeightOf(f), c.pixels) << c.points;
    }
    // Adjusting a text to a long, flat guide with a large factor keeps within the cap.
    TextProgram p(1000, 200);
    p.settings->CurveMode = 1;
    p.settings->CurveAF = 1.0f;
    p.settings->Text = QStringLiteral("i");
    CapturingText* s = p.mode(17);
    p.press(10, 100);
    p.drag({10, 100}, {990, 100});
    p.release(990, 100);
    // The largest font is the most negative height, so this line guards the cap and the next one
    // the minimum of one pixel.
    EXPECT_GE(s->FontHeight, -4000);
    EXPECT_LE(s->FontHeight, -1);
}

// Whatever the brush adds to the painted text (its bump), and whether the engine commits the
// apply itself or leaves it to the shape, one undo gives back every byte.
TEST(TextShapes, UndoGivesBackTheLayerWhateverTheBrushAddsAndWhoeverCommits) {
    for (bool bump : {false, true})
        for (bool engineCommits : {true, false}) {
            SCOPED_TRACE(testing::Message() << (bump ? "bump" : "plain") << (engineCommits ? ", engine commits" : ""));
            TextProgram p;
            TkreBrushCommon* b = kreGetBrushCommon();
            // The brush record belongs to the engine and outlives this program, so the old value
            // is kept to be put back.
            const bool bumpWas = b->BumpOn;
            b->BumpOn = bump;
            kreUpdateBrush();
            p.w->dataKeeper->RenderParams->CommitAfterApply = engineCommits;
            p.mode(14);
            const std::vector<std::uint8_t> before = p.pixels();
            p.press(150, 80);
            p.drag({150, 80}, {170, 100});
            p.release(170, 100);
            EXPECT_NE(p.pixels(), before);
            // Exactly one undo for all four combinations: a bump recorded as a step of its own, or
            // a second commit by the shape, would leave the layer different from before.
            p.undoByKey();
            EXPECT_EQ(p.pixels(), before);
            // The checks above are EXPECTs, so a failed one still gets here and later tests find
            // the brush as it was.
            b->BumpOn = bumpWas;
            kreUpdateBrush();
        }
}

