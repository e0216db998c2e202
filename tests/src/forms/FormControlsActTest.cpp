// Every control an action form shows changes the pixels of an apply, and a control
// the form hides in a mode changes none. The controls are found by walking the form,
// so a control added later is tried without touching this table.
#include "FormTestSupport.h"
#include "controls/TAdvSmoothTrackBar.h"
#include "controls/TMultiSlider.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TImageContainer.h"
#include "forms/actions/TFormActionColor.h"
#include "forms/actions/TFormActionCompound.h"
#include "forms/actions/TFormActionCT.h"
#include "forms/actions/TFormActionConvolve.h"
#include "forms/actions/TFormActionDraw.h"
#include "forms/actions/TFormActionF33.h"
#include "forms/actions/TFormActionIPP.h"
#include "forms/actions/TFormActionShift.h"
#include "forms/actions/TFormActionSpread.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"

#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <cmath>
#include <functional>
#include <memory>

using namespace formtest;

namespace {

// A small picture with smooth areas, edges and every intensity.
void paintPhoto(TIEBitmap& b) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const int r = std::clamp(int(128 + 110 * std::sin(x / 4.0 + y / 9.0)), 0, 255);
            const int g = (y * 7 + (x > 20 ? 90 : 0)) & 0xFF;
            const int bl = ((x * 13) ^ (y * 29)) & 0xFF;
            b.SetPixel(x, y, TColor(r | (g << 8) | (bl << 16)));
        }
}

// The fixture after one apply of the engine action.
std::vector<TColor> applied(int engineAction) {
    TIEBitmap bitmap(40, 32);
    paintPhoto(bitmap);
    TImageContainer layer;
    EXPECT_EQ(layer.CreateQuillmoorImage(&bitmap), 0);
    kreSetAction(engineAction);
    kreApplyOnImage(nullptr, katWholeImage);
    std::vector<TColor> out;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.Pixel(x, y));
    return out;
}

// The fixture after one stroke of the engine action with the current brush: a
// wavy drag across it, so directions, edges and overlaps all come into play.
std::vector<TColor> stroked(int engineAction) {
    TIEBitmap bitmap(40, 32);
    paintPhoto(bitmap);
    TImageContainer layer;
    EXPECT_EQ(layer.CreateQuillmoorImage(&bitmap), 0);
    kreSetAction(engineAction);
    kreHandMouseDown(0, 4, 10);
    for (int x = 6; x <= 36; x += 2) kreHandMouseMove(0, x, 16 + int(6 * std::sin(x / 5.0)));
    kreHandMouseUp(0, 36, 22);
    std::vector<TColor> out;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.Pixel(x, y));
    return out;
}

struct Probe {
    QString name;
    bool shown;
    std::function<void()> first, second;
};

bool inside(QWidget* w, QWidget* form, const std::vector<QWidget*>& skip) {
    for (QWidget* p = w->parentWidget(); p && p != form; p = p->parentWidget()) {
        for (QWidget* s : skip)
            if (p == s) return true;
        if (qobject_cast<TqlSpinSlider*>(p) || qobject_cast<TMultiSlider*>(p) || qobject_cast<TAdvSmoothTrackBar*>(p)
            || qobject_cast<TAdvSmoothListBox*>(p))
            return true;
    }
    return false;
}

QString nameOf(QWidget* w) {
    if (auto* s = qobject_cast<TqlSpinSlider*>(w)) return "spin " + s->objectName() + " " + QString::number(s->MaxInt());
    if (auto* r = qobject_cast<QRadioButton*>(w)) return "radio " + r->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return "combo " + c->itemText(0);
    return QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
}

// Two settings of every value control of the form, and whether the form shows it.
std::vector<Probe> probesOf(QWidget* form, const std::vector<QWidget*>& skip) {
    std::vector<Probe> out;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (inside(w, form, skip)) continue;
        // A disabled control is one the painter cannot move: it counts as hidden.
        const bool shown = w->isVisibleTo(form) && w->isEnabledTo(form);
        if (auto* s = qobject_cast<TqlSpinSlider*>(w)) {
            if (s->EditMode() == TqlSpinSlider::teInt) {
                const int lo = s->MinInt(), span = s->MaxInt() - s->MinInt();
                const int a = lo + span / 16, b = std::min(s->MaxInt(), std::max(a + 1, lo + 3 * span / 4));
                auto set = [s](int v) {
                    s->setIntValue(v);
                    if (s->OnValueChange) s->OnValueChange(s);
                };
                out.push_back({nameOf(w), shown, [set, a] { set(a); }, [set, b] { set(b); }});
            } else {
                const double lo = s->MinFloat(), span = s->MaxFloat() - s->MinFloat();
                auto set = [s](double v) {
                    s->setFloatValue(v);
                    if (s->OnValueChange) s->OnValueChange(s);
                };
                out.push_back({nameOf(w), shown, [set, lo, span] { set(lo + span / 16); },
                               [set, lo, span] { set(lo + 3 * span / 4); }});
            }
        } else if (auto* m = qobject_cast<TMultiSlider*>(w)) {
            auto set = [m](double a, double b) {
                m->SetPosLeft(a);
                m->SetPosRight(b);
                if (m->OnChange) m->OnChange(m);
            };
            out.push_back({"range slider", shown, [set] { set(30, 120); }, [set] { set(110, 230); }});
        } else if (auto* t = qobject_cast<TAdvSmoothTrackBar*>(w)) {
            const int lo = int(t->Min()), span = int(t->Max() - t->Min());
            out.push_back({"track bar", shown, [t, lo, span] { t->Slider()->setValue(lo + span / 4); },
                           [t, lo, span] { t->Slider()->setValue(lo + 3 * span / 4); }});
        } else if (auto* c = qobject_cast<TqlCheckLabel*>(w)) {
            out.push_back({"check " + c->objectName() + " " + c->Caption(), shown, [c] { c->SetFChecked(false); }, [c] { c->SetFChecked(true); }});
        } else if (auto* b = qobject_cast<QComboBox*>(w)) {
            if (b->count() > 1)
                out.push_back({nameOf(w), shown, [b] { b->setCurrentIndex(0); }, [b] { b->setCurrentIndex(1); }});
        } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
            QRadioButton* other = nullptr;
            for (QRadioButton* x : r->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
                if (x != r && !other) other = x;
            if (other) out.push_back({nameOf(w), shown, [other] { other->click(); }, [r] { r->click(); }});
        }
    }
    return out;
}

class FormControlsAct : public testing::Test {
protected:
    void SetUp() override {
        resetEngineBlocks();
        window.resize(400, 1000);
        host = new QWidget(&window);
        host->setGeometry(0, 0, 40, 980);
    }
    void TearDown() override { resetEngineBlocks(); }

    // For each mode of the form: every shown control changes the apply, every hidden one does not.
    // prepare: block values that let every control show its effect on a small
    // fixture (a border option acts only where the filter reaches past the edge
    // by more than one pixel); exempt: controls that set up other controls, not pixels.
    template <class Form>
    void walk(int engineAction, const std::vector<int>& modes, const std::function<void()>& prepare = {},
              const std::vector<QString>& exempt = {}) {
        walkBy<Form>([engineAction] { return applied(engineAction); }, modes, prepare, exempt);
    }

    // The same walk with the pixels of run() in place of an apply; sub, when given,
    // chooses a sub-mode on each fresh form after its mode.
    template <class Form>
    void walkBy(const std::function<std::vector<TColor>()>& run, const std::vector<int>& modes,
                const std::function<void()>& prepare = {}, const std::vector<QString>& exempt = {},
                const std::function<void(Form&)>& sub = {}) {
        std::vector<int> all = modes;
        if (all.empty()) {
            // Every entry of the form's list.
            Form counted(&window, host, &keeper);
            for (int i = 0; i < counted.listBoxModes->Count(); ++i) all.push_back(i);
        }
        for (int mode : all) {
            // Each control is tried on a fresh form, so no other control's setting hides its effect.
            std::size_t count = 0;
            {
                Form form(&window, host, &keeper);
                form.listBoxModes->List()->setCurrentRow(mode);
                if (sub) sub(form);
                count = probesOf(&form, {form.listBoxModes}).size();
            }
            for (std::size_t k = 0; k < count; ++k) {
            resetEngineBlocks();
            if (prepare) prepare();
            Form form(&window, host, &keeper);
            form.listBoxModes->List()->setCurrentRow(mode);
            if (sub) sub(form);
            const std::vector<Probe> probes = probesOf(&form, {form.listBoxModes});
            if (k >= probes.size()) break;
            {
                const Probe& p = probes[k];
                bool isExempt = false;
                for (const QString& e : exempt) isExempt |= p.name.startsWith(e);
                if (isExempt) continue;
                SCOPED_TRACE(QString("mode %1, %2").arg(mode).arg(p.name).toStdString());
                p.first();
                const auto a = run();
                p.second();
                const auto b = run();
                if (p.shown) EXPECT_NE(a, b) << "shown and changes nothing";
                else EXPECT_EQ(a, b) << "hidden and still acts";
            }
            }
        }
    }

    BusScope bus;
    TDataKeeper keeper;
    QWidget window;
    QWidget* host = nullptr;
};

TEST_F(FormControlsAct, CompoundFilters) {
    walk<TFormActionCompound>(kreActionCompound, {0, 1, 2, 3, 4, 5, 6, 7}, [] {
        TkreCompoundIppParams& c = *kreGetCompoundIppParams();
        c.RadiusX = c.RadiusY = 2;
        c.KernelX = c.KernelY = 5;
    });
}

TEST_F(FormControlsAct, PixelShifting) {
    std::vector<int> modes;
    for (int i = 0; i < 26; ++i) modes.push_back(i);
    walk<TFormActionShift>(kreActionShift, modes);
}

TEST_F(FormControlsAct, Colors) {
    // Curves and statistical correction take files and a second image, not controls of values.
    // The temperature range buttons only change the slider's scale.
    const TColor pal[3] = {0x2040C0, 0x40C020, 0xC02040};
    kreSetShortPalette(pal, 3);
    walk<TFormActionColor>(kreActionColors, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {},
                           {"radio Full", "radio 1000 - 15000"});
}

TEST_F(FormControlsAct, IppFilters) {
    // A wide Gaussian and bilateral window, so their sigmas reach past the first ring.
    walk<TFormActionIPP>(kreActionFilterIpp, {}, [] {
        kreGetFilterIppParams()->Radius = 15;
        kreGetFilterIppParams()->StdDev = 3.0f;
    });
}

TEST_F(FormControlsAct, ThreeByThreeFilters) { walk<TFormActionF33>(kreActionFilter33, {}); }

TEST_F(FormControlsAct, ColorTwisting) { walk<TFormActionCT>(kreActionTwister, {}); }

TEST_F(FormControlsAct, Convolution) { walk<TFormActionConvolve>(kreActionFilterIpp, {}); }

// The stroke forms: one stroke per setting with a soft, part-capacity brush.
void strokeBrush() {
    TkreBrushCommon& c = *kreGetBrushCommon();
    c.Size = 9;
    c.Capacity = 80;
    c.Step = 2;
    c.PrimaryColor = 0x30A0E0;
    c.SecondaryColor = 0xC03060;
}

TEST_F(FormControlsAct, Spreader) {
    const auto run = [] { return stroked(kreActionSpread); };
    const auto prepare = [] {
        strokeBrush();
        kreGetRenderParams()->BlendDirect = 0;
        kreGetRenderParams()->ArithDirect = 0;
        // Two warp styles with their own ranges, so "All styles to same range" has
        // something to make alike.
        kreGetSpreadParams()->WarpOn[2] = 1;
        kreGetSpreadParams()->WarpRange[2] = 40;
    };
    walkBy<TFormActionSpread>(run, {0, 1, 2, 3, 4}, prepare);
    // The random-neighbour colour modes show the walker and the entries.
    walkBy<TFormActionSpread>(run, {2}, prepare, {}, [](TFormActionSpread& f) { f.listBoxSpreadMC->List()->setCurrentRow(6); });
    // The shuffler's luminance-range mode shows the range and the sort order.
    walkBy<TFormActionSpread>(run, {3}, prepare, {}, [](TFormActionSpread& f) { f.listBoxShufflerMode->List()->setCurrentRow(3); });
}

TEST_F(FormControlsAct, Draw) {
    TkreDrawParams pristine;
    std::memcpy(static_cast<void*>(&pristine), kreGetDrawParams(), sizeof pristine);
    const auto prepare = [pristine] {
        strokeBrush();
        std::memcpy(static_cast<void*>(kreGetDrawParams()), &pristine, sizeof pristine);
    };
    walkBy<TFormActionDraw>([] { return stroked(kreActionDraw); }, {}, prepare);
    std::memcpy(static_cast<void*>(kreGetDrawParams()), &pristine, sizeof pristine);
}

} // namespace
