#pragma once
// The inspector: one window for the whole program that shows the details of
// the sandbox item in focus (its path, lock, type and creator, permissions,
// editors and watchers). Whoever knows the focus tells it (the sandbox window
// whenever its single focused item changes, null when there is none); the
// inspector keeps the texts, not the node, so a node that goes away later
// leaves nothing dangling. The tab chosen is remembered in the preferences.

#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "ui/InspectorFields.h"
#include "ui/MenuWindow.h"

class CCVSSession;
class CCVSVInfTree;

class CInspectorWindow : public CMenuWindow {
    Q_OBJECT
public:
    explicit CInspectorWindow(CCommander* super);

    void TellFocusNode(CCVSVInfTree* node);
    void SelectTab(int tab);
    int SelectedTab() const;
    // The fields on screen (texts as shown).
    QLabel* Field(char const* name) const;
    QTreeWidget* Editors() const { return mEditors; }
    QTreeWidget* Watchers() const { return mWatchers; }
    // Called with the tab whenever the user chooses one.
    std::function<void(int)> onTabChosen;
    void Show(SInspectorFields const& fields);

private:
    QTabWidget* mTabs;
    QTreeWidget* mEditors;
    QTreeWidget* mWatchers;
};

class CInspector {
public:
    // `super`: the commander of the window (the application). `tabSetting`
    // reads and writes the remembered tab (1 editors, 2 watchers); may be empty.
    CInspector(CCommander* super, std::function<long()> readTab = {}, std::function<void(long)> writeTab = {});
    ~CInspector();
    CInspector(CInspector const&) = delete;
    CInspector& operator=(CInspector const&) = delete;

    // The inspector of the program (the first one made), or null.
    static CInspector* Shared() { return sShared; }

    // The item in focus changed (null: none).
    void TellFocusNode(CCVSVInfTree* node, CCVSSession* session);
    // The fields as last told (whether the window is shown or not).
    SInspectorFields const& Fields() const { return mLast; }
    void ShowWindow(bool select);
    void HideWindow();
    bool WindowIsVisible() const;
    CInspectorWindow* Window() const { return mWindow.get(); }

private:
    void MakeWindow();
    CCommander* mSuper;
    std::function<long()> mReadTab;
    std::function<void(long)> mWriteTab;
    std::unique_ptr<CInspectorWindow> mWindow;
    SInspectorFields mLast = InspectorFields(nullptr);
    static CInspector* sShared;
};
