/*
 * Builds the menu bar of every top-level window from MenuTable and keeps each item's state in step
 * with the command chain. Each action stores its command number and its escaped base text as Qt
 * properties. UpdateMenu asks CCommander for each command's status and applies enabled state,
 * check mark and name. A menu refreshes when it is about to show, and Fire refreshes all windows
 * after each command. The window-list menu keeps its fixed items and rebuilds the per-window items
 * each time it opens. Window-list changes are coalesced into one deferred refresh of all menus.
 */
#include "ui/MenuWindow.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "app/Commands.h"
#include "ui/QtText.h"

namespace {
constexpr char kCommandProperty[] = "fwCommand";
constexpr char kBaseTextProperty[] = "fwText";

// Example: "Save & Quit" becomes "Save && Quit", which Qt shows with a single ampersand.
QString MenuText(std::string const& mac)
{
    // '&' would turn into a keyboard accelerator.
    return FromMac(mac).replace(QLatin1Char('&'), QLatin1String("&&"));
}

void Fire(QAction* action)
{
    // The command number was stored as qlonglong and is read back into a long.
    long const cmd = action->property(kCommandProperty).toLongLong();
    CCommander::ProcessCommand(cmd); // checks the status again first
    CMenuWindow::UpdateAllMenus();
}

// Set while a refresh is waiting on the event loop, so a burst of window-list messages schedules
// only one UpdateAllMenus.
bool sUpdateQueued = false;
} // namespace

CMenuWindow::CMenuWindow(short kind, CCommander* super, QWidget* parent, CWindow* owner)
    : QMainWindow(parent), CWindow(kind, super, owner)
{
    BuildMenuBar();
    CWindow::Changes().AddListener(this);
}

void CMenuWindow::ListenToMessage(long message, void*)
{
    if (message != kMsgWindowListChanged || sUpdateQueued)
        return;
    sUpdateQueued = true;
    QTimer::singleShot(0, [] {
        sUpdateQueued = false;
        UpdateAllMenus();
    });
}

bool CMenuWindow::ObeyCommand(long command, void* param)
{
    switch (command) {
    case kCmdClose:
        close();
        return true;
    default:
        return CWindow::ObeyCommand(command, param);
    }
}

void CMenuWindow::FindCommandStatus(long command, SCommandStatus& status)
{
    if (command == kCmdClose)
        status.enabled = true;
    else
        CWindow::FindCommandStatus(command, status);
}

void CMenuWindow::UpdateAllMenus()
{
    // findChildren searches recursively, so submenus are refreshed as well as the top-level menus.
    for (CWindow* w : CWindow::AllWindows())
        if (auto* mw = dynamic_cast<CMenuWindow*>(w))
            for (QMenu* m : mw->menuBar()->findChildren<QMenu*>())
                UpdateMenu(m);
}

CMenuWindow::~CMenuWindow() = default;

void CMenuWindow::BuildMenuBar()
{
    QMenuBar* bar = menuBar();
    for (SMenuDesc const& desc : MenuTable()) {
        QMenu* menu = bar->addMenu(MenuText(desc.title));
        for (SMenuItemDesc const& item : desc.items) {
            // kCmdNothing in the table marks a separator, not a command.
            if (item.command == kCmdNothing) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(MenuText(item.text));
            a->setProperty(kCommandProperty, static_cast<qlonglong>(item.command));
            // The escaped table text, restored whenever the status brings no name of its own.
            a->setProperty(kBaseTextProperty, a->text());
            if (item.shortcut)
                a->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
            // WindowShortcut limits each shortcut to its own window; every window has a copy of
            // the same bar.
            a->setShortcutContext(Qt::WindowShortcut);
            connect(a, &QAction::triggered, this, [a] { Fire(a); });
        }
        if (desc.windowMenu) {
            mWindowMenu = menu;
            // Counts the table's items and separators, so RebuildWindowItems removes only what it
            // added itself.
            mFixedWindowItems = static_cast<int>(menu->actions().size());
        }
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            if (menu == mWindowMenu)
                RebuildWindowItems(menu);
            UpdateMenu(menu);
        });
        UpdateMenu(menu);
    }
}

void CMenuWindow::RebuildWindowItems(QMenu* menu)
{
    auto actions = menu->actions();
    // Everything after the fixed items, including the separator added last time, is removed and
    // deleted later.
    for (int i = mFixedWindowItems; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    auto items = CWindow::WindowMenuItems();
    if (items.empty())
        return;
    menu->addSeparator();
    for (auto const& item : items) {
        QAction* a = menu->addAction(MenuText(item.text));
        a->setProperty(kCommandProperty, static_cast<qlonglong>(item.command));
        a->setProperty(kBaseTextProperty, a->text());
        connect(a, &QAction::triggered, this, [a] { Fire(a); });
    }
}

void CMenuWindow::UpdateMenu(QMenu* menu)
{
    for (QAction* a : menu->actions()) {
        // Separators and actions without a command carry no property and are skipped.
        QVariant const cmd = a->property(kCommandProperty);
        if (!cmd.isValid())
            continue;
        SCommandStatus const st = CCommander::ProcessCommandStatus(cmd.toLongLong());
        a->setEnabled(st.enabled);
        a->setCheckable(st.usesMark);
        a->setChecked(st.usesMark && st.mark != kMarkNone);
        // An empty status name puts back the base text, undoing a name set by an earlier status.
        a->setText(st.name.empty() ? a->property(kBaseTextProperty).toString() : MenuText(st.name));
    }
}

void CMenuWindow::SelectWindow()
{
    show();
    raise();
    activateWindow();
    Activated();
}

void CMenuWindow::SetWindowTitleMac(std::string const& title)
{
    setWindowTitle(FromMac(title));
    SetTitle(title);
}

void CMenuWindow::changeEvent(QEvent* event)
{
    // Focus changes keep the CWindow list's notion of the active window in step with Qt.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            Activated();
        else
            Deactivated();
    }
    QMainWindow::changeEvent(event);
}
