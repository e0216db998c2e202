/*
 * Shows one filter's parameters as a form and turns the widgets back into the value texts that
 * TGmicCatalog::CommandLine joins. build goes through the parameters once and stores a reader for
 * each one that carries a value; those with a place in the form or a fixed value also get a
 * writer, run at once to load the starting text. Values calls the readers in that same order, so
 * its result lines up with TGmicCatalog::DefaultValues. Apply passes through accept, which keeps
 * the dialog open while a text field holds a call the catalogue refuses.
 */
#include "TGmicParamDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

// An empty or unreadable text gives the fallback, which is how a missing value ends up as the
// parameter's default.
double readNumber(const std::string& s, double fallback) {
    bool ok = false;
    const double v = QString::fromStdString(s).toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

// A piece that does not read becomes 0 instead of being dropped, so later ones keep their places:
// "1,x,3" gives 1, 0, 3.
std::vector<double> readNumbers(const std::string& s) {
    std::vector<double> out;
    for (const QString& part : QString::fromStdString(s).split(',')) {
        bool ok = false;
        const double v = part.toDouble(&ok);
        out.push_back(ok && std::isfinite(v) ? v : 0.0);
    }
    return out;
}

// A quoted G'MIC string back to its plain text.
QString unquoted(const std::string& s) {
    QString t = QString::fromUtf8(s.data(), int(s.size()));
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"')) t = t.mid(1, t.size() - 2);
    return t;
}

// The "colour" property holds the actual value, which the picker and the reader take from here;
// the caption and style sheet only display it. The caption includes alpha when it is below 255,
// and the text turns black or white to stay legible on the background.
void paintSwatch(QPushButton* b, const QColor& c) {
    b->setProperty("colour", c);
    b->setText(c.name(c.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb));
    b->setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                         .arg(c.name(), c.lightness() > 128 ? QStringLiteral("black") : QStringLiteral("white")));
}

} // namespace

TGmicParamDialog::TGmicParamDialog(const TGmicFilter& filter, const std::vector<std::string>& values, QWidget* parent)
    : QDialog(parent), m_filter(filter) {
    setWindowTitle(qs(filter.name));
    setObjectName(QStringLiteral("gmicParamDialog"));
    build(values);
}

// Expects one text per value-carrying parameter, in the order DefaultValues uses. Missing texts
// count as empty and surplus ones are ignored.
void TGmicParamDialog::build(const std::vector<std::string>& values) {
    auto* root = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    auto* form = new QFormLayout(page);
    scroll->setWidget(page);
    root->addWidget(scroll);

    // Index into values, which runs apart from the parameter index: separators, notes and links
    // leave the loop body before it is advanced.
    std::size_t vi = 0;
    for (const TGmicParam& p : m_filter.params) {
        const QString label = qs(p.name);
        switch (p.kind) {
        case TGmicParam::Separator: {
            auto* line = new QFrame(page);
            line->setFrameShape(QFrame::HLine);
            form->addRow(line);
            continue;
        }
        case TGmicParam::Note: {
            if (p.text.empty()) continue;
            auto* note = new QLabel(qs(p.text), page);
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            form->addRow(note);
            continue;
        }
        case TGmicParam::Link: continue;
        default: break;
        }
        const std::string initial = vi < values.size() ? values[vi] : std::string();
        ++vi;
        // The preview's own settings mean nothing without a preview: they keep their values.
        if (p.name.rfind("Preview ", 0) == 0) {
            // Only a reader is added, so m_writers can be shorter than m_readers and the two must
            // not be indexed together. The continue also skips the writer call at the end of the
            // loop, which would otherwise hit another parameter's writer.
            const std::string kept = initial;
            m_readers.push_back([kept] { return kept; });
            continue;
        }
        switch (p.kind) {
        case TGmicParam::Float: {
            auto* spin = new QDoubleSpinBox(page);
            spin->setObjectName(label);
            const double span = p.max - p.min;
            const int decimals = span <= 1 ? 3 : span <= 100 ? 2 : 1;
            // The decimals are set before the range because the spin box rounds its limits to
            // them; with the default of two, a limit of 0.125 would be changed.
            spin->setDecimals(decimals);
            spin->setRange(p.min, p.max);
            // The step is a power of ten, one place below that of the range: a span of 1 steps by
            // 0.1, a span of 255 by 10. An empty span has no logarithm and takes 0.1.
            spin->setSingleStep(span > 0 ? std::pow(10.0, std::floor(std::log10(span)) - 1) : 0.1);
            form->addRow(label, spin);
            m_readers.push_back([spin] { return TGmicCatalog::Number(spin->value()); });
            // Captures a copy of the parameter, so the default is still at hand whenever the
            // writer runs.
            m_writers.push_back([spin, p](const std::string& s) { spin->setValue(readNumber(s, p.value)); });
            break;
        }
        case TGmicParam::Int: {
            auto* spin = new QSpinBox(page);
            spin->setObjectName(label);
            // The limits are cut to 2e9 before the cast, since converting a double that does not
            // fit into an int is undefined.
            spin->setRange(int(std::max(p.min, -2e9)), int(std::min(p.max, 2e9)));
            form->addRow(label, spin);
            m_readers.push_back([spin] { return std::to_string(spin->value()); });
            m_writers.push_back([spin, p](const std::string& s) { spin->setValue(int(std::lround(readNumber(s, p.value)))); });
            break;
        }
        case TGmicParam::Bool: {
            auto* check = new QCheckBox(label, page);
            check->setObjectName(label);
            form->addRow(check);
            m_readers.push_back([check] { return std::string(check->isChecked() ? "1" : "0"); });
            m_writers.push_back([check, p](const std::string& s) { check->setChecked(readNumber(s, p.value) != 0); });
            break;
        }
        case TGmicParam::Choice: {
            auto* combo = new QComboBox(page);
            combo->setObjectName(label);
            for (const std::string& item : p.items) combo->addItem(qs(item));
            form->addRow(label, combo);
            m_readers.push_back([combo] { return std::to_string(std::max(0, combo->currentIndex())); });
            m_writers.push_back([combo, p](const std::string& s) {
                const int i = int(std::lround(readNumber(s, p.value)));
                // An index outside the list falls back to the default, which readParam has already
                // clamped to the items.
                combo->setCurrentIndex(i >= 0 && i < combo->count() ? i : int(p.value));
            });
            break;
        }
        case TGmicParam::Color: {
            auto* button = new QPushButton(page);
            button->setObjectName(label);
            // The described channel count decides whether alpha is offered and written, so the
            // filter gets the same number of arguments whatever colour is picked.
            const bool alpha = p.colour.size() == 4;
            connect(button, &QPushButton::clicked, this, [this, button, alpha] {
                const QColor c = QColorDialog::getColor(button->property("colour").value<QColor>(), this, QString(),
                                                        alpha ? QColorDialog::ShowAlphaChannel
                                                              : QColorDialog::ColorDialogOptions());
                // A cancelled picker returns an invalid colour, and the old one stays.
                if (c.isValid()) paintSwatch(button, c);
            });
            form->addRow(label, button);
            m_readers.push_back([button, alpha] {
                const QColor c = button->property("colour").value<QColor>();
                std::string s = std::to_string(c.red());
                for (int v : {c.green(), c.blue()}) {
                    s += ',';
                    s += std::to_string(v);
                }
                if (alpha) {
                    s += ',';
                    s += std::to_string(c.alpha());
                }
                return s;
            });
            m_writers.push_back([button, p](const std::string& s) {
                std::vector<double> v = readNumbers(s);
                // Fills up missing channels from the default: "10,20" with a default of 1,2,3
                // gives 10,20,3. readParam ensures at least three channels, so the indexing below
                // stays in range.
                for (std::size_t i = 0; i < p.colour.size(); ++i)
                    if (i >= v.size()) v.push_back(p.colour[i]);
                auto ch = [&](std::size_t i) { return int(std::clamp(std::lround(v[i]), 0L, 255L)); };
                paintSwatch(button, QColor(ch(0), ch(1), ch(2), p.colour.size() == 4 ? ch(3) : 255));
            });
            break;
        }
        case TGmicParam::Point: {
            auto* row = new QWidget(page);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            auto* x = new QDoubleSpinBox(row);
            auto* y = new QDoubleSpinBox(row);
            x->setObjectName(label + QStringLiteral(" X"));
            y->setObjectName(label + QStringLiteral(" Y"));
            for (QDoubleSpinBox* s : {x, y}) {
                // 0 to 100 spans the picture; the wider range lets a point lie outside it.
                s->setRange(-1000, 1000);
                s->setDecimals(1);
                s->setSuffix(QStringLiteral(" %"));
                h->addWidget(s);
            }
            form->addRow(label, row);
            m_readers.push_back([x, y] {
                std::string s = TGmicCatalog::Number(x->value());
                s += ',';
                s += TGmicCatalog::Number(y->value());
                return s;
            });
            m_writers.push_back([x, y, p](const std::string& s) {
                const std::vector<double> v = readNumbers(s);
                x->setValue(v.size() > 0 ? v[0] : p.x);
                y->setValue(v.size() > 1 ? v[1] : p.y);
            });
            break;
        }
        case TGmicParam::Text: {
            auto* edit = new QLineEdit(page);
            edit->setObjectName(label);
            form->addRow(label, edit);
            // Remembered for accept, which checks these fields and names the label in its message.
            m_texts.emplace_back(label, edit);
            // Quoting on every read gives the same form as DefaultValues; the writer strips the
            // outer quotes again for editing.
            m_readers.push_back([edit] { return TGmicCatalog::QuotedText(edit->text().toStdString()); });
            m_writers.push_back([edit](const std::string& s) { edit->setText(unquoted(s)); });
            break;
        }
        case TGmicParam::Value:
        case TGmicParam::Button:
        default: {
            // Fixed values go over as the description gives them.
            const std::string fixed = p.kind == TGmicParam::Value ? p.text : std::string("0");
            m_readers.push_back([fixed] { return fixed; });
            // The empty writer keeps the call after the switch on this parameter; without it the
            // previous one's writer would receive this text.
            m_writers.push_back([](const std::string&) {});
            break;
        }
        }
        // Loads the starting text through the writer just added, so each case above that reaches
        // this point must have pushed one.
        m_writers.back()(initial);
    }
    // Readers are counted, not rows: a filter with nothing but notes, separators and links gets
    // this line as well.
    if (m_readers.empty()) form->addRow(new QLabel(tr("This filter has no settings."), page));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    apply->setObjectName(QStringLiteral("Apply"));
    apply->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    // accept is virtual, so the connection reaches the override below and its check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
    // The height grows by 34 per parameter and stops at 640: ten give 480, fifteen would give 650
    // and are cut. The scroll area takes up the rest.
    resize(420, std::min(640, 140 + 34 * int(m_filter.params.size())));
}

// Stops at the first refused field, selects its text and returns without calling the base class,
// so the dialog stays open with the entries intact.
void TGmicParamDialog::accept() {
    for (const auto& [label, edit] : m_texts) {
        // Checked as the filter receives it: quoted, which turns some characters into spaces.
        if (!TGmicCatalog::TextCallsCommands(edit->text().toStdString())) continue;
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("\"%1\" calls run() or ext(), which run commands, or expr() or eval(), "
                                            "which read a text as a formula; the filter takes formulas that only "
                                            "compute. Remove the call to apply the filter.")
                                 .arg(label));
        edit->setFocus();
        edit->selectAll();
        return;
    }
    QDialog::accept();
}

// Reads the widgets as they are at the moment of the call, so the dialog must still exist; it may
// already be closed.
std::vector<std::string> TGmicParamDialog::Values() const {
    std::vector<std::string> out;
    out.reserve(m_readers.size());
    for (const auto& r : m_readers) out.push_back(r());
    return out;
}
