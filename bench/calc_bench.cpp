// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/CalcKeys.h"
#include "core/calc/MathFieldController.h"
#include "core/calc/ResultLine.h"

#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

int pieceCount(const MathRow& row) {
    int n = 0;
    for (const auto& p : row.pieces) {
        ++n;
        for (int i = 0; i < p->slotCount(); ++i)
            n += pieceCount(p->slot(i));
    }
    return n;
}

void press(MathFieldController& field, const QString& names) {
    for (const QString& name : names.split(u' ', Qt::SkipEmptyParts))
        field.pressKey(*findKey(field.page(), name));
}

// A field of at least `pieces` pieces mixing numbers, functions, brackets and templates,
// typed with the on-screen keys.
void fill(MathFieldController& field, int pieces) {
    const QString chunk = QStringLiteral(
        "1 2 dot 5 plus sin 3 0 deg rparen times lparen 4 minus 2 rparen div 7 next minus "
        "sqrt 2 next plus 3 pow2 times nroot 3 next 8 next minus log 2 next 1 6 next plus ");
    while (pieceCount(field.root()) < pieces)
        press(field, chunk);
    press(field, QStringLiteral("1"));
}

// The anchor: the cost of a trivial expression on this machine in the same run.
void BM_ResultLineShort(benchmark::State& state) {
    const QString text = QStringLiteral("1+1");
    for (auto _ : state)
        benchmark::DoNotOptimize(resultLine(text, resultTexts()));
}
BENCHMARK(BM_ResultLineShort);

void BM_ResultLine200Pieces(benchmark::State& state) {
    MathFieldController field;
    fill(field, 200);
    const QString text = field.value();
    if (resultLine(text, resultTexts()) == QStringLiteral("Invalid input"))
        state.SkipWithError("the expression does not evaluate");
    for (auto _ : state)
        benchmark::DoNotOptimize(resultLine(text, resultTexts()));
    state.counters["pieces"] = pieceCount(field.root());
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_ResultLine200Pieces)->Unit(benchmark::kMicrosecond);

// What one key press costs the screen on a 200-piece field: the edit, the value's TeX
// text and the new result line (a digit and a delete per iteration).
void BM_KeyPressOn200Pieces(benchmark::State& state) {
    MathFieldController field;
    fill(field, 200);
    const CalcKey& digit = *findKey(KeyPage::calculator, u"5");
    const CalcKey& del = *findKey(KeyPage::calculator, u"del");
    for (auto _ : state) {
        field.pressKey(digit);
        benchmark::DoNotOptimize(resultLine(field.value(), resultTexts()));
        field.pressKey(del);
        benchmark::DoNotOptimize(resultLine(field.value(), resultTexts()));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeyPressOn200Pieces)->Unit(benchmark::kMicrosecond);

} // namespace
