// Reading numbers from settings text: our locale-free reader beside Qt's own
// C-locale readers, on the same texts in the same run.
#include "vcl/NumberText.h"
#include <QLocale>
#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

// Builds 256 fixed-point texts with three decimals, stepping by 0.37 from "-20.000" (i = 0) to
// "74.350" (i = 255), so both signs occur; QString::number writes "." whatever the locale.
QStringList sampleTexts() {
    QStringList texts;
    for (int i = 0; i < 256; ++i) texts << QString::number(i * 0.37 - 20.0, 'f', 3);
    return texts;
}

QStringList commaTexts() {
    QStringList texts = sampleTexts();
    // The 'f' format writes no group separators, so each text holds one "." and only the decimal
    // point changes: "74.350" becomes "74,350".
    for (QString& t : texts) t.replace('.', ',');
    return texts;
}

void BM_NumberTextToDouble(benchmark::State& state) {
    // Built ahead of the loop so that making the strings is not timed.
    const QStringList texts = sampleTexts();
    for (auto _ : state)
        for (const QString& t : texts) {
            double v = 0;
            // Both the returned value and v are kept observable, or the compiler could drop the
            // work.
            benchmark::DoNotOptimize(NumberText::toDouble(t, &v));
            benchmark::DoNotOptimize(v);
        }
    // Counts 256 texts per iteration, which gives a rate per number read, comparable across the
    // cases.
    state.SetItemsProcessed(state.iterations() * texts.size());
}

void BM_NumberTextToDoubleComma(benchmark::State& state) {
    const QStringList texts = commaTexts();
    for (auto _ : state)
        for (const QString& t : texts) {
            double v = 0;
            benchmark::DoNotOptimize(NumberText::toDouble(t, &v));
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

// References: Qt's readers, which take "." only.
void BM_QStringToDouble(benchmark::State& state) {
    const QStringList texts = sampleTexts();
    for (auto _ : state)
        for (const QString& t : texts) {
            bool ok = false;
            benchmark::DoNotOptimize(t.toDouble(&ok));
            benchmark::DoNotOptimize(ok);
        }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

void BM_QLocaleCToDouble(benchmark::State& state) {
    const QStringList texts = sampleTexts();
    // Made once, so the loop times the conversion and not the locale's construction.
    const QLocale c = QLocale::c();
    for (auto _ : state)
        for (const QString& t : texts) {
            bool ok = false;
            benchmark::DoNotOptimize(c.toDouble(t, &ok));
            benchmark::DoNotOptimize(ok);
        }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

}  // namespace

BENCHMARK(BM_NumberTextToDouble);
BENCHMARK(BM_NumberTextToDoubleComma);
BENCHMARK(BM_QStringToDouble);   // the reference, read as a pair
BENCHMARK(BM_QLocaleCToDouble);
