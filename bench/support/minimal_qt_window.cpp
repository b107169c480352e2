// The start-up benchmark's baseline: a separate program that links Qt Widgets
// and nothing else, shows one empty window the size of the log window, writes
// "painted" when the window has been painted and ends at once.
#include <unistd.h>

#include <QApplication>
#include <QWidget>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType())
            QMetaObject::invokeMethod(
                this,
                [] {
                    static char const line[] = "painted\n";
                    if (write(STDOUT_FILENO, line, sizeof line - 1) < 0) {
                    }
                    _exit(0);
                },
                Qt::QueuedConnection);
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstPaint watcher;
    app.installEventFilter(&watcher);
    QWidget w;
    w.resize(720, 420);
    w.show();
    return QApplication::exec();
}
