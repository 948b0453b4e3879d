// How fast the long lists open and scroll, offscreen: a list of 100,000 rows of mixed heights made
// on demand (first paint, one page of scrolling) and an item list of 200 rows that each hold a
// 100-line text block (first paint).
#include "ListView/TQListView.h"
#include "Views/VLListView.h"
#include "Views/VLTableCellView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

class Row : public TQListViewItem {
public:
    Row()
    {
        label = new QLabel(this);
        label->move(8, 2);
        // Must match the identifier that ManyRows asks for when it dequeues, or rows would not be
        // found for reuse.
        setReuseIdentifier(QStringLiteral("row"));
    }
    QLabel *label;
};

struct ManyRows : TQListViewDataSource {
    // The heights repeat every four rows and add up to 142, so row 5 is 36 high and the 100,000
    // rows together take 25,000 * 142 = 3,550,000 pixels.
    static int height(size_t row) { return std::array{24, 36, 52, 30}[row % 4]; }
    size_t numberOfItemsInListView(TQListView *) override { return 100000; }
    bool listViewMakesViewsOnDemand(TQListView *) override { return true; }
    double listViewHeightOfViewAtIndex(TQListView *, size_t index) override { return height(index); }
    TQListViewItem *listViewViewAtIndex(TQListView *list, size_t index) override
    {
        // The cast holds because this data source hands the list nothing but Row objects, and they
        // alone carry this identifier. With no row to reuse the result is null and a new one is
        // made.
        auto *row = static_cast<Row *>(list->dequeueReusableViewWithIdentifier(QStringLiteral("row")));
        if (!row)
            row = new Row;
        // A reused row still shows its previous commit, so text, label size and height are all set
        // again. The height must equal what listViewHeightOfViewAtIndex reports for the same
        // index.
        row->label->setText(QStringLiteral("Commit %1: Tidy the list's layout").arg(index));
        row->label->adjustSize();
        row->resize(row->width(), height(index));
        return row;
    }
};

// The list is given a pointer to the rows, so they must outlive the returned area; both callers
// declare them first. The scroll area owns the list and deletes it with itself.
std::unique_ptr<QScrollArea> openList(ManyRows &rows)
{
    auto area = std::make_unique<QScrollArea>();
    area->resize(600, 800);
    auto *list = new TQListView;
    area->setWidget(list);
    area->show();
    list->setDataSource(&rows);
    // grab() renders the widget at once into a pixmap that is thrown away, so the paint falls
    // inside the measured time without waiting for the event loop.
    area->grab();  // the first paint
    return area;
}

void BM_LongListOpens(benchmark::State &state)
{
    ManyRows rows;
    for (auto _ : state) {
        auto area = openList(rows);
        benchmark::DoNotOptimize(area.get());
        state.PauseTiming();
        area.reset();
        // No event loop runs between iterations, so objects released with deleteLater() would pile
        // up unless their deferred deletions are carried out here. The timer is paused, which
        // keeps the teardown out of the result.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LongListOpens)->Unit(benchmark::kMillisecond);

void BM_LongListScrollsOnePage(benchmark::State &state)
{
    ManyRows rows;
    auto area = openList(rows);
    QScrollBar *bar = area->verticalScrollBar();
    const int page = area->viewport()->height();
    for (auto _ : state) {
        // Goes back to the top when a full page no longer fits. With a page of 800 and a maximum
        // of 2000 the positions are 800, 1600 and then 800 again by way of 0, so an iteration ends
        // one whole page further down.
        if (bar->value() + page > bar->maximum())
            bar->setValue(0);
        bar->setValue(bar->value() + page);
        area->viewport()->repaint();
    }
}
BENCHMARK(BM_LongListScrollsOnePage)->Unit(benchmark::kMillisecond);

struct TextBlock final : VLListItemViewModel {
    explicit TextBlock(QString text) : text(std::move(text)) {}
    std::optional<QString> cellViewIdentifier() const override { return QStringLiteral("TextBlock"); }
    // 100 lines at 14 pixels each, 1400 in total, known without laying out any text.
    std::optional<double> underestimatedHeight() const override { return 100 * 14; }
    QString text;
};

class TextBlockCell : public VLTableCellView {
public:
    TextBlockCell()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        label = new QLabel;
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
        // The label follows the cell's object value, so a cell given another item shows the new
        // text. A null item or one of another type fails the cast and leaves the label as it was.
        objectValue().values().subscribeNext([this](const VLListItemPtr &item) {
            if (auto *block = dynamic_cast<TextBlock *>(item.get()))
                label->setText(block->text);
        });
    }
    QLabel *label;
};

void BM_ItemListOfTextBlocksOpens(benchmark::State &state)
{
    // The texts are built once, outside the timing; the iterations share them and make only the
    // views anew. Odd lines begin with "-" and even ones with "+".
    QList<VLListItemPtr> items;
    for (int row = 0; row < 200; ++row) {
        QStringList lines;
        for (int line = 0; line < 100; ++line)
            lines.append(QStringLiteral("%1 + line %2 of block %3").arg(line % 2 ? "-" : "+").arg(line).arg(row));
        items.append(std::make_shared<TextBlock>(lines.join('\n')));
    }
    for (auto _ : state) {
        auto area = std::make_unique<QScrollArea>();
        area->resize(600, 800);
        auto *list = new VLListView;
        // Registered before the items are set, under the same name that TextBlock returns, so that
        // the list can make a cell for them.
        list->registerCellViewIdentifier(QStringLiteral("TextBlock"), [] { return new TextBlockCell; });
        area->setWidget(list);
        area->show();
        list->setItems(items);
        area->grab();
        state.PauseTiming();
        area.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ItemListOfTextBlocksOpens)->Unit(benchmark::kMillisecond);

}  // namespace
