/*
 * Keeps every window in sAll in creation order, and the listed kinds in sWindowList, where a
 * window with an owner sits right after that owner. The Window menu reads sWindowList in order,
 * and WindowForCommand maps a command back by the same index. Activation sets sActive and makes
 * the window the commander target. Destruction removes the window from both lists, clears owner
 * pointers to it and drops the target. Every change to the list, a title or the active window
 * broadcasts kMsgWindowListChanged through one shared broadcaster.
 */
#include "platform/framework/Window.h"

#include <algorithm>

std::vector<CWindow*> CWindow::sWindowList;
std::vector<CWindow*> CWindow::sAll;
CWindow* CWindow::sActive = nullptr;

CWindow::CWindow(short kind, CCommander* super, CWindow* owner) : CCommander(super), mKind(kind), mOwner(owner)
{
    sAll.push_back(this);
    EnterList();
    Changed();
}

void CWindow::EnterList()
{
    if (!IsListedKind(mKind))
        return;
    auto at = sWindowList.end();
    if (mOwner) {
        auto o = std::find(sWindowList.begin(), sWindowList.end(), mOwner);
        if (o != sWindowList.end())
            at = o + 1; // newest result right below its sandbox
    }
    sWindowList.insert(at, this);
}

void CWindow::TellOwner(CWindow* owner)
{
    if (owner == this)
        return;
    // Removed first so that EnterList does not list the window twice.
    sWindowList.erase(std::remove(sWindowList.begin(), sWindowList.end(), this), sWindowList.end());
    mOwner = owner;
    EnterList();
    Changed();
}

void CWindow::StaggerOffset(int n, int& right, int& down)
{
    // Example: n = 5 gives d = 4, e = 1, c = 1, so right = 15 and down = 40; n = 1 and n = 10 both
    // give 0, 0.
    int const d = n < 1 ? 0 : (n - 1) % 9;
    int const e = d / 3;
    int const c = d - 3 * e;
    right = 25 * c - 10 * e;
    down = 20 * (e + c);
}

CWindow::~CWindow()
{
    sWindowList.erase(std::remove(sWindowList.begin(), sWindowList.end(), this), sWindowList.end());
    sAll.erase(std::remove(sAll.begin(), sAll.end(), this), sAll.end());
    // Leaves no window holding a pointer to the one being destroyed.
    for (CWindow* w : sAll)
        if (w->mOwner == this)
            w->mOwner = nullptr;
    if (sActive == this) {
        sActive = nullptr;
        if (GetTarget() == this)
            SetTarget(nullptr);
    }
    Changed();
}

void CWindow::SetTitle(std::string const& title)
{
    if (title == mTitle)
        return;
    mTitle = title;
    Changed();
}

void CWindow::Activated()
{
    sActive = this;
    SetTarget(this);
    Changed();
}

void CWindow::Deactivated()
{
    if (sActive != this)
        return;
    sActive = nullptr;
    if (GetTarget() == this)
        SetTarget(nullptr);
    Changed();
}

bool CWindow::IsListedKind(short kind)
{
    return kind == kWindowDiff || kind == kWindowConflicts || kind == kWindowSandbox || kind == kWindowLog ||
           kind == kWindowAnnotation;
}

int CWindow::CountOfKind(short kind)
{
    return static_cast<int>(std::count_if(sAll.begin(), sAll.end(), [kind](CWindow* w) { return w->mKind == kind; }));
}

std::vector<SWindowMenuItem> CWindow::WindowMenuItems()
{
    std::vector<SWindowMenuItem> items;
    for (CWindow* w : sWindowList) {
        // Command is list index + 3001, the inverse of WindowForCommand; stopping past 3300 caps
        // the menu at 300 items.
        long const cmd = kCmdFirstWindow + static_cast<long>(items.size());
        if (cmd > kCmdLastWindow)
            break;
        std::string text = w->mKind == kWindowSandbox ? w->mTitle : "   " + w->mTitle;
        items.push_back({cmd, text, w == sActive});
    }
    return items;
}

CWindow* CWindow::WindowForCommand(long command)
{
    if (command < kCmdFirstWindow || command > kCmdLastWindow)
        return nullptr;
    size_t const i = static_cast<size_t>(command - kCmdFirstWindow);
    return i < sWindowList.size() ? sWindowList[i] : nullptr;
}

CBroadcaster& CWindow::Changes()
{
    static CBroadcaster b;
    return b;
}

void CWindow::Changed()
{
    Changes().BroadcastMessage(kMsgWindowListChanged);
}
