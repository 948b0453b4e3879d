// What the styled views' shared rasterization saves: a window of identical bars drawn with and
// without it, and the label's background snapshot taken from the shared cache. Runs offscreen.

#include "Views/VLBackgroundImageCache.h"
#include "Views/VLLabel.h"
#include "Views/VLStyledView.h"

#include "Style/VLDrawingExtensions.h"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Forty bars 600 x 34 of the breadcrumb bar's kind in one column.
std::unique_ptr<QWidget> barColumn(bool rasterize)
{
    auto column = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(column.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 40; ++i) {
        auto *bar = new VLStyledView;
        bar->setFixedSize(600, 34);
        bar->setGradient(vl_gradientWithStartingColor(QColor(0xf6, 0xf6, 0xf6), QColor(0xdc, 0xdc, 0xdc)));
        bar->setInnerShadow(vl_shadowWithBlurRadius(3, QPointF(0, -1), QColor(0, 0, 0, 60)));
        bar->setTopHighlightColor(Qt::white);
        bar->setBottomEdgeColor(Qt::gray);
        bar->setCornerRadius(4);
        bar->setCacheName(QStringLiteral("bench-bar"));
        bar->setShouldRasterize(rasterize);
        layout->addWidget(bar);
    }
    column->adjustSize();
    return column;
}

void drawColumn(benchmark::State &state, bool rasterize)
{
    VLBackgroundImageCache::shared().clear();
    auto column = barColumn(rasterize);
    QImage target(column->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        column->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["cache_bytes"] = double(VLBackgroundImageCache::shared().totalCost());
}

void BM_FortyBarsDrawnEachTime(benchmark::State &state)
{
    drawColumn(state, false);
}
void BM_FortyBarsSharingOneRasterization(benchmark::State &state)
{
    drawColumn(state, true);
}

// A label over a named bar takes its piece of the bar's picture.
void BM_LabelSnapshotFromTheSharedCache(benchmark::State &state)
{
    VLLabel::cachedBackgroundViews().clear();
    VLStyledView bar;
    bar.resize(600, 34);
    bar.setGradient(vl_gradientWithStartingColor(Qt::white, Qt::lightGray));
    bar.setCacheName(QStringLiteral("bench-label-bar"));
    VLLabel label(QStringLiteral("Repositories"), &bar);
    label.setGeometry(12, 8, 200, 18);
    label.setBackgroundView(&bar);
    for (auto _ : state)
        label.updateCachedBackgroundView();
}

}  // namespace

BENCHMARK(BM_FortyBarsDrawnEachTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FortyBarsSharingOneRasterization)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelSnapshotFromTheSharedCache)->Unit(benchmark::kMicrosecond);
