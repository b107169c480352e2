// Opening a sandbox of 50,000 files into its window, and a rescan after 10
// of them changed, each side by side with the tree's own scan of the same
// sandbox in the same run.
//
// The sandbox (in a fresh mkdtemp folder): 50 CVS folders of 49 CVS folders
// of 20 files each, and 20 files at the top: 49,020 files plus 980 in the
// first 49 folders, 50,000 in all; 10% modified, 5% not under CVS.
//
// Times are processor time of the one thread both sides run on.
// Prints, each beside its target:
//   open / scan: the session and its window with every row laid out (as the
//     list needs them to paint) against NewSandboxTree alone;
//   rescan / scan: the session's rescan with the window's rows updated in
//     place against RescanSandboxTree alone, each after the same 10 files
//     were given a new modification date;
//   bytes per row the list's model holds beside the tree (and, for the
//     record, what Qt's tree view adds for its own layout).
// Usage: session_open [rounds [folder]]; a folder given keeps the generated
// sandbox there for later runs.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTreeView>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SandboxBuilder.h"
#include "ScratchFolder.h"
#include "foundation/Log.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/Scan.h"
#include "session/CVSSession.h"
#include "ui/CVSSessionView.h"
#include "ui/CVSSessionWindow.h"

#include "support/Report.h"

namespace {

// The machine is shared: the time this thread spent on the processor (user
// and system) is measured, not the wall clock, which other people's work
// stretches at random. Both sides run on this one thread.
struct Clock {
    using time_point = double;
    static double now()
    {
        struct timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

double Since(double t)
{
    return Clock::now() - t;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

size_t HeapInUse()
{
    struct mallinfo2 const m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The files of the sandbox, relative to its top.
std::vector<std::string> Names()
{
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i)
        files.push_back("top" + std::to_string(i) + ".c");
    for (int a = 0; a < 50; ++a)
        for (int c = 0; c < 49; ++c)
            for (int i = 0; i < 20; ++i)
                files.push_back("d" + std::to_string(100 + a) + "/e" + std::to_string(100 + c) + "/f" +
                                std::to_string(i) + ".c");
    for (int a = 0; a < 49; ++a)
        for (int i = 0; i < 20; ++i)
            files.push_back("d" + std::to_string(100 + a) + "/g" + std::to_string(i) + ".c");
    return files;
}

void Generate(std::string const& top, std::vector<std::string> const& files)
{
    fwtest::CSandboxBuilder b(top);
    int serial = 0;
    for (std::string const& rel : files) {
        ++serial;
        auto const state = serial % 20 == 0   ? fwtest::EFileState::kUnknown
                           : serial % 10 == 0 ? fwtest::EFileState::kModified
                                              : fwtest::EFileState::kUpToDate;
        b.File(rel, "int x;\n", state);
    }
    b.Write();
}

// Gives ten files spread over the sandbox a new modification date.
void Touch10(std::string const& top, std::vector<std::string> const& files, int round)
{
    for (int i = 0; i < 10; ++i) {
        std::string const p = top + "/" + files[(static_cast<size_t>(i) * 4999 + 17) % files.size()];
        struct timespec const t[2] = {{1600000000 + round * 10 + i, 0}, {1600000000 + round * 10 + i, 0}};
        utimensat(AT_FDCWD, p.c_str(), t, 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int const rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qargc = 1;
    char name[] = "session_open";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    CConsole console;
    gConsoleP = &console;
    CSandboxDiskHooks hooks;
    SetVInfTreeHooks(&hooks);

    fwtest::CScratchFolder scratch("fw-bench-session");
    if (!scratch.Ok())
        return 1;
    std::string const top = (argc > 2 ? std::string(argv[2]) : scratch.Path()) + "/sandbox";
    struct stat st {};
    bool const reuse = argc > 2 && ::stat((top + "/CVS.sandboxinfo/CVS").c_str(), &st) == 0;
    std::vector<std::string> const files = Names();
    if (!reuse)
        Generate(top, files);
    std::printf("sandbox: %zu files\n", files.size());

    std::vector<double> scan, open, rescanAlone, rescanView;
    size_t rows = 0, modelBytes = 0, heapPerRow = 0;
    for (int r = 0; r < rounds; ++r) {
        // Every other round the window goes first, so that neither side
        // always finds the caches the other one warmed.
        auto plain = [&] {
            auto const t = Clock::now();
            bool ok = false;
            CCVSVInfTree* root = NewSandboxTree(top, ok);
            scan.push_back(Since(t));
            // The rescan alone, after ten files changed.
            Touch10(top, files, r * 2);
            auto const t2 = Clock::now();
            root = RescanSandboxTree(root, ok);
            rescanAlone.push_back(Since(t2));
            delete root;
        };
        auto window = [&] {
            size_t const heapBefore = HeapInUse();
            auto const t = Clock::now();
            auto* session = new CCVSSession(top, nullptr);
            size_t const heapTree = HeapInUse();
            auto* w = new CCVSSessionWindow(session);
            w->Tree()->doItemsLayout(); // every row the list can paint
            open.push_back(Since(t));
            rows = w->Model()->RowsBuilt();
            modelBytes = w->Model()->MemoryUse();
            heapPerRow = (HeapInUse() - heapTree) / std::max<size_t>(rows, 1);
            (void)heapBefore;

            Touch10(top, files, r * 2 + 1);
            auto const t2 = Clock::now();
            session->RebuildView();
            QCoreApplication::processEvents(); // what the view does with the changes
            rescanView.push_back(Since(t2));
            delete w; // the session goes with its window
        };
        if (r % 2 == 0) {
            plain();
            window();
        } else {
            window();
            plain();
        }
    }
    // Each round's two sides ran next to each other: the median of the
    // rounds' ratios is steadier than a ratio of medians on a busy machine.
    std::vector<double> openRatios, rescanRatios;
    for (size_t i = 0; i < scan.size(); ++i) {
        openRatios.push_back(open[i] / scan[i]);
        rescanRatios.push_back(rescanView[i] / rescanAlone[i]);
    }
    double const openRatio = Median(openRatios);
    double const rescanRatio = Median(rescanRatios);
    double const perRow = static_cast<double>(modelBytes) / static_cast<double>(std::max<size_t>(rows, 1));
    std::printf("scan alone           %8.1f ms\n", Median(scan) * 1000);
    std::printf("open into window     %8.1f ms   ratio %.2f  (target <= 1.30)\n", Median(open) * 1000, openRatio);
    std::printf("rescan alone         %8.1f ms\n", Median(rescanAlone) * 1000);
    std::printf("rescan with view     %8.1f ms   ratio %.2f  (target <= 1.20)\n", Median(rescanView) * 1000,
                rescanRatio);
    std::printf("rows %zu: model %.1f bytes per row  (target <= 64)\n", rows, perRow);
    std::printf("      heap of window, model and Qt's tree layout: %zu bytes per row (for the record)\n", heapPerRow);
    fwbench::Result("session_open", "open into window / scan alone, processor time", openRatio, "<=", 1.30);
    fwbench::Result("session_open", "rescan with view / rescan alone, processor time", rescanRatio, "<=", 1.20);
    fwbench::Result("session_open", "model bytes per row", perRow, "<=", 64);
    SetVInfTreeHooks(nullptr);
    gConsoleP = nullptr;
    return 0;
}
