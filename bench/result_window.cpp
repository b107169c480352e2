// Result windows against plain Qt, side by side in the same run.
//
// 1. Opening a diff document of a million lines in its window and scrolling
//    it from the top to the end, against a plain QListView over a
//    QStringListModel of the same lines (uniform item sizes, as any list of
//    that length needs). Both start from the document's saved bytes: the
//    window loads the document and reads only the rows on screen; the
//    baseline makes the million strings its model needs. Target: at most 1.5
//    times the baseline.
// 2. Find-as-you-type over 100,000 rows, key by key through the real key
//    events, in a result view and in a plain list view searched through its
//    model: the slowest key, as a ratio to 16 ms (one frame). The keys include
//    one that matches nothing (a search through every row) and the first key
//    on a list whose rows were never read.
//
//   result_window [lines, default 1000000] [rounds, default 3]
//   FW_BENCH_VERBOSE=1 prints the time of every key.

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents/DiffBozo.h"
#include "support/Report.h"
#include "ui/QtText.h"
#include "ui/results/InfoWindow.h"
#include "ui/results/KeyFind.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

constexpr int kScrollSteps = 400;

// Scrolls from the top to the end in even steps, painting each.
void ScrollThrough(QAbstractItemView* view)
{
    QScrollBar* bar = view->verticalScrollBar();
    const int max = bar->maximum();
    for (int i = 0; i <= kScrollSteps; ++i) {
        bar->setValue(int((long long)max * i / kScrollSteps));
        view->viewport()->repaint();
    }
}

// A saved diff document: changes of three lines every 20 lines.
std::vector<uint8_t> SavedDiff(unsigned long lines)
{
    CDiffBozo doc(8, nullptr);
    for (unsigned long i = 0; i < lines; ++i) {
        const unsigned short type = i % 20 < 3
                                        ? (i % 20 == 0 ? CSimpleLineBozo::kLineRemoved : CSimpleLineBozo::kLineAdded)
                                        : CSimpleLineBozo::kLinePlain;
        const std::string text = "    value[" + std::to_string(i) + "] = " + std::string(10 + i % 60, 'x') + ";";
        doc.AddLine(type, text.c_str());
    }
    return doc.SavedBytes();
}

double OpenAndScrollWindow(std::vector<uint8_t> const& saved, unsigned long lines)
{
    const auto start = Clock::now();
    auto doc = std::make_unique<CDiffBozo>(8, nullptr);
    doc->LoadFromBytes(saved.data(), saved.size());
    CInfoWindow* w =
        CInfoWindow::Create<SInfoLine>(kWindowDiff, CLongFSSpec(), nullptr, std::move(doc), "Diff", nullptr);
    w->resize(800, 600);
    w->show();
    QCoreApplication::processEvents();
    if (w->View()->model()->rowCount() != int(lines))
        std::fprintf(stderr, "result_window: the window shows %d lines\n", w->View()->model()->rowCount());
    ScrollThrough(w->View());
    const double ms = Ms(start);
    delete w;
    return ms;
}

double OpenAndScrollBaseline(std::vector<uint8_t> const& saved, unsigned long lines)
{
    const auto start = Clock::now();
    // The same saved document, read into the strings of the model.
    CDiffBozo doc(8, nullptr);
    doc.LoadFromBytes(saved.data(), saved.size());
    QStringList list;
    list.reserve(int(lines));
    for (unsigned long i = 0; i < doc.NumLines(); ++i) {
        unsigned char const* p = doc.LineText(i);
        list.append(FromMac(std::string_view(reinterpret_cast<char const*>(p + 1), p[0])));
    }
    QStringListModel model(list);
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(800, 600);
    view.show();
    QCoreApplication::processEvents();
    ScrollThrough(&view);
    return Ms(start);
}

// Each key's time, typed into `view`; `best` keeps each key's best of the
// rounds so far (a round on a busy machine can stall on any key).
void TimeKeys(QWidget* view, QString const& keys, std::vector<double>& best)
{
    best.resize(size_t(keys.size()), 1e300);
    size_t k = 0;
    const bool verbose = std::getenv("FW_BENCH_VERBOSE") != nullptr;
    for (QChar c : keys) {
        const auto start = Clock::now();
        if (c == QLatin1Char('<'))
            QTest::keyClick(view, Qt::Key_Backspace);
        else if (c == QLatin1Char('!'))
            QTest::keyClick(view, Qt::Key_Escape);
        else
            QTest::keyClicks(view, QString(c));
        const double ms = Ms(start);
        if (verbose)
            std::printf("  key %c: %.2f ms\n", char(c.unicode()), ms);
        best[k] = std::min(best[k], ms);
        ++k;
    }
}

double Slowest(std::vector<double> const& keys)
{
    double worst = 0;
    for (double ms : keys)
        worst = std::max(worst, ms);
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const unsigned long lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    int qargc = 1;
    QApplication app(qargc, argv);

    const std::vector<uint8_t> saved = SavedDiff(lines);
    double window = 1e300, baseline = 1e300;
    for (int r = 0; r < rounds; ++r) {
        window = std::min(window, OpenAndScrollWindow(saved, lines));
        baseline = std::min(baseline, OpenAndScrollBaseline(saved, lines));
    }
    const double ratio = window / baseline;
    std::printf("open and scroll %lu lines: window %.1f ms, QListView+QStringListModel %.1f ms, ratio %.2f "
                "(target <= 1.50)\n",
                lines, window, baseline, ratio);
    fwbench::Result("result_window", "open+scroll 1M-line diff / QListView+QStringListModel", ratio, "<=", 1.5);

    // Find-as-you-type over 100,000 rows, each key's best of the rounds. "z" matches nothing (every row is
    // read), then a name deep in the list, a miss, Backspace, Escape.
    const int rows = 100000;
    const QString keys = QStringLiteral("zfile09999x<!file0999");
    std::vector<double> viewKeys, listKeys;
    for (int r = 0; r < rounds; ++r) {
        auto doc = std::make_unique<CDiffBozo>(8, nullptr);
        QStringList names;
        for (int i = 0; i < rows; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "File%06d.c", i);
            doc->AddLine(CSimpleLineBozo::kLinePlain, name);
            names.append(QString::fromLatin1(name));
        }
        CInfoWindow* w =
            CInfoWindow::Create<SInfoLine>(kWindowDiff, CLongFSSpec(), nullptr, std::move(doc), "Find", nullptr);
        w->resize(600, 400);
        w->show();
        QCoreApplication::processEvents();
        TimeKeys(w->View(), keys, viewKeys);
        delete w;

        QStringListModel model(names);
        QListView list;
        list.setUniformItemSizes(true);
        list.setModel(&model);
        CItemViewFindTarget target(&list);
        new CKeyFindFilter(&list, target, CKeyFindAttachment::ECaseRule::kInsensitive);
        list.resize(600, 400);
        list.show();
        QCoreApplication::processEvents();
        TimeKeys(&list, keys, listKeys);
    }
    const double worstView = Slowest(viewKeys), worstList = Slowest(listKeys);
    std::printf("find-as-you-type over %d rows, slowest key: result view %.2f ms (ratio %.2f), list view %.2f ms "
                "(ratio %.2f) (target <= 1.00 of 16 ms)\n",
                rows, worstView, worstView / 16, worstList, worstList / 16);
    fwbench::Result("result_window", "find-as-you-type slowest key, result view / 16 ms", worstView / 16, "<=", 1.0);
    fwbench::Result("result_window", "find-as-you-type slowest key, list view / 16 ms", worstList / 16, "<=", 1.0);
    return 0;
}
